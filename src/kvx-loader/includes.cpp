#include "kvx-loader/includes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "brevant-scene-descriptor/include_merge.h"
#include "kavel-utils/path/path.h"
#include "kavel-utils/utf8.h"
#include "mjcf2kvx/compile.h"
#include "urdf2kvx/urdf2kvx.h"
#include "usd2kvx/usd2kvx.h"

namespace kvx_loader {
namespace fs = std::filesystem;
using common_compiler::ModelFormat;
namespace {

std::string shown(const fs::path& p) {
  return kavel_utils::utf8_lossy(p.native());
}

std::string_view label(ModelFormat f) {
  switch (f) {
    case ModelFormat::Mjcf:
      return "MJCF";
    case ModelFormat::Urdf:
      return "URDF";
    default:
      return "USD";
  }
}

// The USD front end opens its stage by path, so the path must name a file.
std::expected<void, LoadError> check_usd_source(const fs::path& path) {
  struct stat st {};
  if (path.native().find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) {
    const int err = path.native().find('\0') != std::string::npos ? EINVAL : errno;
    return std::unexpected(LoadError::invalid_path(
        path, fmt::format("failed to access filesystem-backed USD source: {} (os error {})",
                          std::strerror(err), err)));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(
        LoadError::invalid_path(path, "filesystem-backed USD source is not a file"));
  }
  return {};
}

}  // namespace

Include root_include(const fs::path& path) {
  return brevant_scene_descriptor::root_include(path);
}

std::expected<void, LoadError> resolve_kvx_paths(KvxX& document, const fs::path& directory) {
  fs::path dir = directory.empty() ? fs::path(".") : directory;
  if (auto r = kavel_utils::absolute_path(dir); !r) {
    return std::unexpected(LoadError::io_error(std::move(r.error())));
  }
  brevant_scene_descriptor::resolve_asset_paths(document.kvx.assets, dir);
  for (Include& inc : document.includes) inc.path = kavel_utils::normalize_path(dir / inc.path);
  return {};
}

std::expected<World, LoadError> convert_usd_file(const fs::path& path) {
  const std::string shown_path = shown(path);
  auto result = usd2kvx::convert_usd_stage(path.native());
  if (!result) {
    return std::unexpected(
        LoadError::compile("failed to compile USD `" + shown_path + "`: " + result.error()));
  }
  usd2kvx::log_usd_composition_diagnostics(shown_path, result->diagnostics);
  return std::move(result->world);
}

LoadError not_supported_yet(ModelFormat format, const std::optional<fs::path>& path) {
  const std::string what = std::string(label(format)) + " scenes are not supported yet";
  if (format == ModelFormat::Usd && path) {
    return LoadError::compile("failed to compile USD `" + shown(*path) + "`: " + what);
  }
  if (path) return LoadError::parse(what + ": `" + shown(*path) + "`");
  return LoadError::parse(what);
}

std::expected<KvxX, LoadError> load_model_file(const fs::path& path,
                                               common_compiler::AssetReader& reader,
                                               common_compiler::IncludeStack* stack) {
  auto bytes = reader.read(path);
  if (!bytes) return std::unexpected(LoadError::io_error(std::move(bytes.error())));
  const auto format = common_compiler::model_format(path);
  if (!format) return std::unexpected(LoadError::invalid_extension(path));
  switch (*format) {
    case ModelFormat::KvxJson:
      return parse_kvx_json_document(*bytes, path);
    case ModelFormat::KvxMsgpack:
      return decode_kvx_msgpack(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), path);
    case ModelFormat::Urdf: {
      auto world = urdf::load_urdf(*bytes, path, reader);
      if (!world) return std::unexpected(world.error().to_load_error());
      return KvxX{{}, std::move(*world)};
    }
    case ModelFormat::Mjcf: {
      // The document's own includes and model files go on the walk's stack
      // (which holds this file already), so a chain back to any file of the
      // walk, whatever its format, is a cycle.
      auto world = mjcf2kvx::load_mjcf_bytes(*bytes, path, reader, stack);
      if (!world) return std::unexpected(std::move(world.error()));
      return KvxX{{}, std::move(*world)};
    }
    case ModelFormat::Usd: {
      if (auto r = check_usd_source(path); !r) return std::unexpected(std::move(r.error()));
      auto world = convert_usd_file(path);
      if (!world) return std::unexpected(std::move(world.error()));
      return KvxX{{}, std::move(*world)};
    }
    default:
      return std::unexpected(not_supported_yet(*format, path));
  }
}

std::expected<void, LoadError> load_kvx_includes(
    const Include& parent, std::vector<Include> includes, common_compiler::AssetReader& reader,
    World& target, common_compiler::IncludeStack& stack, const MergeStep& merge) {
  // Depth first on an explicit stack of frames, one per file whose includes
  // are being walked; a frame's guard keeps that file on the include stack
  // until all of its includes are done.
  struct Frame {
    Include parent;
    std::vector<Include> includes;
    std::size_t next = 0;
    common_compiler::IncludeGuard guard;
  };
  std::vector<Frame> frames;
  frames.push_back(Frame{parent, std::move(includes), 0, {}});
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.includes.size()) {
      frames.pop_back();
      continue;
    }
    const Include& include = frame.includes[frame.next++];
    auto guard = stack.push(include.path);
    if (!guard) return std::unexpected(LoadError::cycle_include(std::move(guard.error())));
    // The file that failed is on top of the include stack.
    auto failed = [&](LoadError e) {
      e.chain = stack.chain_text();
      return std::unexpected(std::move(e));
    };
    auto loaded = load_model_file(include.path, reader, &stack);
    if (!loaded) return failed(std::move(loaded.error()));
    if (auto r = resolve_kvx_paths(*loaded, kavel_utils::parent_dir(include.path)); !r) {
      return failed(std::move(r.error()));
    }
    auto effective = merge(frame.parent, include, std::move(loaded->kvx), target);
    if (!effective) return failed(std::move(effective.error()));
    frames.push_back(
        Frame{std::move(*effective), std::move(loaded->includes), 0, std::move(*guard)});
  }
  return {};
}

std::expected<World, LoadError> walk_kvx_document(KvxX document, const fs::path& path,
                                                  common_compiler::AssetReader& reader,
                                                  const MergeStep& merge) {
  common_compiler::IncludeStack stack;
  auto guard = stack.push(path);
  if (!guard) return std::unexpected(LoadError::cycle_include(std::move(guard.error())));
  const Include root = root_include(path);
  if (auto r = resolve_kvx_paths(document, kavel_utils::parent_dir(path)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  World target = std::move(document.kvx);
  if (auto r = load_kvx_includes(root, std::move(document.includes), reader, target, stack, merge);
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  return target;
}

}  // namespace kvx_loader
