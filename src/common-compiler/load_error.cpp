#include "common-compiler/load_error.h"

#include "kavel-utils/text.h"
#include "kavel-utils/utf8.h"

namespace common_compiler {

LoadError LoadError::parse(std::string text) {
  return LoadError{Kind::Parse, std::move(text), {}, {}, {}, {}};
}
LoadError LoadError::io_error(kavel_utils::PathError e) {
  return LoadError{Kind::IoError, {}, {}, std::move(e), {}, {}};
}
LoadError LoadError::compile(std::string text) {
  return LoadError{Kind::Compile, std::move(text), {}, {}, {}, {}};
}
LoadError LoadError::invalid_extension(std::filesystem::path path) {
  return LoadError{Kind::InvalidExtension, {}, std::move(path), {}, {}, {}};
}
LoadError LoadError::invalid_path(std::filesystem::path path, std::string reason) {
  return LoadError{Kind::InvalidPath, std::move(reason), std::move(path), {}, {}, {}};
}
LoadError LoadError::cycle_include(std::string text) {
  return LoadError{Kind::CycleInclude, std::move(text), {}, {}, {}, {}};
}

std::string LoadError::text() const {
  std::string out;
  switch (kind) {
    case Kind::Parse:
    case Kind::Compile:
    case Kind::CycleInclude:
      out = message;
      break;
    case Kind::IoError:
      out = io.context + ": " + kavel_utils::utf8_lossy(io.path.native()) + ": " + io.reason;
      break;
    case Kind::InvalidExtension:
      out = "Invalid extension: " + kavel_utils::utf8_lossy(path.native());
      break;
    case Kind::InvalidPath:
      out = "Invalid path `" + kavel_utils::utf8_lossy(path.native()) + "`: " + message;
      break;
  }
  if (!chain.empty()) out += "\nInclude chain:\n" + chain;
  return out;
}

std::string LoadError::debug() const {
  std::string out;
  auto str = [&](std::string_view s) { kavel_utils::append_debug_str(out, s); };
  switch (kind) {
    case Kind::Parse:
      out = "Parse(";
      str(message);
      break;
    case Kind::Compile:
      out = "Compile(";
      str(message);
      break;
    case Kind::CycleInclude:
      out = "CycleInclude(";
      str(message);
      break;
    case Kind::IoError:
      out = "IoError(";
      str(io.to_string());
      break;
    case Kind::InvalidExtension:
      out = "InvalidExtension(";
      str(kavel_utils::utf8_lossy(path.native()));
      break;
    case Kind::InvalidPath:
      out = "InvalidPath { path: ";
      str(kavel_utils::utf8_lossy(path.native()));
      out += ", reason: ";
      str(message);
      out += " }";
      return out;
  }
  out += ')';
  return out;
}

}  // namespace common_compiler
