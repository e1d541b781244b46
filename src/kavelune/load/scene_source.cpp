#include "kavelune/load/scene_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common-compiler/model_format.h"

namespace kavelune {
namespace fs = std::filesystem;
using common_compiler::ModelFormat;

// The kinds and the model-file formats of the loaders share one extension
// table and one order.
static_assert(static_cast<int>(ModelFormat::Mjcf) == static_cast<int>(SceneKind::Mjcf));
static_assert(static_cast<int>(ModelFormat::Urdf) == static_cast<int>(SceneKind::Urdf));
static_assert(static_cast<int>(ModelFormat::Usd) == static_cast<int>(SceneKind::Usd));
static_assert(static_cast<int>(ModelFormat::KvxJson) == static_cast<int>(SceneKind::Kvx));
static_assert(static_cast<int>(ModelFormat::KvxMsgpack) == static_cast<int>(SceneKind::Kvxb));

std::optional<SceneKind> scene_kind_of(const fs::path& path) {
  const auto format = common_compiler::model_format(path);
  if (!format) return std::nullopt;
  return static_cast<SceneKind>(*format);
}

std::string_view scene_kind_label(SceneKind kind) {
  switch (kind) {
    case SceneKind::Usd:
      return "USD";
    case SceneKind::Kvx:
      return "KVX";
    case SceneKind::Kvxb:
      return "KVXB";
    default:
      return "";
  }
}

std::expected<fs::path, LoadError> require_source_path(const std::optional<fs::path>& path,
                                                       std::string_view label) {
  if (path) return *path;
  return std::unexpected(LoadError::invalid_path(
      {}, fmt::format("loading {} from a buffer requires a source path", label)));
}

std::expected<fs::path, LoadError> resolve_filesystem_source(const std::optional<fs::path>& path,
                                                             std::string_view label) {
  auto p = require_source_path(path, label);
  if (!p) return p;
  struct stat st {};
  // A NUL byte would make the system look at a shorter path.
  const bool has_nul = p->native().find('\0') != std::string::npos;
  if (has_nul || ::stat(p->c_str(), &st) != 0) {
    const int err = has_nul ? EINVAL : errno;
    return std::unexpected(LoadError::invalid_path(
        *p, fmt::format("failed to access filesystem-backed {} source: {} (os error {})", label,
                        std::strerror(err), err)));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(LoadError::invalid_path(
        *p, fmt::format("filesystem-backed {} source is not a file", label)));
  }
  return p;
}

}  // namespace kavelune
