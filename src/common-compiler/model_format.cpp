#include "common-compiler/model_format.h"

namespace common_compiler {

std::optional<std::string_view> file_name_of(std::string_view path) {
  // Drop trailing separators and "." components.
  while (true) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." && slash != std::string_view::npos) {
      path = path.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return last;
  }
}

std::optional<std::string_view> name_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string_view> name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string_view> file_stem(std::string_view path) {
  const auto name = file_name_of(path);
  if (!name) return std::nullopt;
  return name_stem(*name);
}

std::optional<std::string_view> file_extension(std::string_view path) {
  const auto name = file_name_of(path);
  if (!name) return std::nullopt;
  return name_extension(*name);
}

std::optional<ModelFormat> model_format(const std::filesystem::path& path) {
  const auto ext = file_extension(path.native());
  if (!ext) return std::nullopt;
  struct Row {
    std::string_view ext;
    ModelFormat format;
  };
  static constexpr Row kTable[] = {
      {"xml", ModelFormat::Mjcf},     {"urdf", ModelFormat::Urdf},
      {"URDF", ModelFormat::Urdf},    {"usd", ModelFormat::Usd},
      {"usda", ModelFormat::Usd},     {"usdc", ModelFormat::Usd},
      {"json", ModelFormat::KvxJson}, {"kvxb", ModelFormat::KvxMsgpack},
  };
  for (const Row& r : kTable) {
    if (r.ext == *ext) return r.format;
  }
  return std::nullopt;
}

}  // namespace common_compiler
