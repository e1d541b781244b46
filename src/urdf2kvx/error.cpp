#include "urdf2kvx/error.h"

#include "kavel-utils/utf8.h"

namespace urdf {

std::string UrdfLocation::to_string() const {
  std::string out;
  if (file) out += kavel_utils::utf8_lossy(file->native()) + ":";
  if (at.line != 0) out += std::to_string(at.line) + ":" + std::to_string(at.column) + ":";
  if (!out.empty() && !element.empty()) out += ' ';
  out += element;
  return out;
}

UrdfError UrdfError::read(std::string text, std::optional<UrdfLocation> at) {
  return {Kind::Read, std::move(text), {}, std::move(at)};
}
UrdfError UrdfError::compile(std::string text, std::optional<UrdfLocation> at) {
  return {Kind::Compile, std::move(text), {}, std::move(at)};
}
UrdfError UrdfError::path_error(std::filesystem::path p, std::string message) {
  return {Kind::Path, std::move(message), std::move(p), std::nullopt};
}

std::string UrdfError::text() const {
  if (kind != Kind::Path) return message;
  return "Invalid path `" + kavel_utils::utf8_lossy(path.native()) + "`: " + message;
}

common_compiler::LoadError UrdfError::to_load_error() const {
  using common_compiler::LoadError;
  LoadError e = kind == Kind::Read      ? LoadError::parse(message)
                : kind == Kind::Compile ? LoadError::compile(message)
                                        : LoadError::invalid_path(path, message);
  if (location) e.location = location->to_string();
  return e;
}

std::optional<UrdfLocation> urdf_location(std::string element, SourcePos at) {
  return UrdfLocation{std::move(element), at, std::nullopt};
}

}  // namespace urdf
