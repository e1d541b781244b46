#include "kavelune/load/load_scene.h"

#include "common-compiler/model_format.h"
#include "kavel-log/log.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/path/path.h"
#include "kavel-utils/utf8.h"
#include "kvx-loader/includes.h"
#include "kvx-loader/reader.h"
#include "mjcf2kvx/compile.h"
#include "urdf2kvx/urdf2kvx.h"

namespace kavelune {
namespace fs = std::filesystem;

namespace {

std::expected<World, LoadError> load_kvx(const SceneSource& source, SceneKind kind) {
  auto path = require_source_path(source.path, scene_kind_label(kind));
  if (!path) return std::unexpected(std::move(path.error()));
  const std::string shown = kavel_utils::utf8_lossy(path->native());
  std::expected<kvx_loader::KvxX, LoadError> document;
  if (kind == SceneKind::Kvx) {
    KAVEL_INFO("kvx_loader", "Loading KVX from buffer: {}", shown);
    document = kvx_loader::load_kvx_json_by_name(source.data, *path);
  } else {
    KAVEL_INFO("kvx_loader", "Loading KVX from msgpack buffer: {}", shown);
    // The decoder is given the path so that its errors name the file.
    document = kvx_loader::decode_kvx_msgpack(
        std::span(reinterpret_cast<const std::uint8_t*>(source.data.data()), source.data.size()),
        *path);
  }
  if (!document) return std::unexpected(std::move(document.error()));
  return kvx_loader::load_kvx_includes(std::move(*document), *path, *source.reader);
}

// Marks the thread as running a load for the guard's life.
class LoadingOnThisThread {
 public:
  LoadingOnThisThread() {
    if (active_)
      kavel_utils::fatal("a blocking scene load was started inside another on this thread");
    active_ = true;
  }
  ~LoadingOnThisThread() { active_ = false; }
  LoadingOnThisThread(const LoadingOnThisThread&) = delete;
  LoadingOnThisThread& operator=(const LoadingOnThisThread&) = delete;

 private:
  static thread_local bool active_;
};
thread_local bool LoadingOnThisThread::active_ = false;

}  // namespace

std::expected<World, LoadError> load_scene_source(SceneSource source) {
  if (source.reader == nullptr) kavel_utils::fatal("scene source without a reader");
  if (const auto* bad = std::get_if<UnrecognisedFormat>(&source.format)) {
    return std::unexpected(LoadError::invalid_extension(bad->path));
  }
  const SceneKind kind = std::get<SceneKind>(source.format);
  switch (kind) {
    case SceneKind::Mjcf:
      if (source.path) {
        KAVEL_INFO("mjcf2kvx", "Loading MJCF from buffer: {}",
                   kavel_utils::utf8_lossy(source.path->native()));
      }
      return mjcf2kvx::load_mjcf_bytes(source.data, source.path, *source.reader);
    case SceneKind::Urdf: {
      auto world = urdf::load_urdf(source.data, source.path, *source.reader);
      if (!world) return std::unexpected(world.error().to_load_error());
      return std::move(*world);
    }
    case SceneKind::Usd: {
      auto path = resolve_filesystem_source(source.path, scene_kind_label(kind));
      if (!path) return std::unexpected(std::move(path.error()));
      return kvx_loader::convert_usd_file(*path);
    }
    case SceneKind::Kvx:
    case SceneKind::Kvxb:
      return load_kvx(source, kind);
  }
  kavel_utils::fatal("unknown scene kind {}", static_cast<int>(kind));
}

std::expected<World, LoadError> block_on_scene_load(SceneSource source) {
  LoadingOnThisThread guard;
  return load_scene_source(std::move(source));
}

std::expected<World, LoadError> block_on_scene_load_from_path(
    fs::path path, common_compiler::AssetReader& reader) {
  LoadingOnThisThread guard;
  const auto kind = scene_kind_of(path);
  if (!kind) return std::unexpected(LoadError::invalid_extension(std::move(path)));
  // A USD stage is opened by path, never from these bytes: the USD branch's
  // own file check then tells a directory from a missing file.
  if (*kind == SceneKind::Usd)
    return load_scene_source(SceneSource{std::move(path), *kind, {}, &reader});
  auto bytes = reader.read(path);
  if (!bytes) return std::unexpected(LoadError::io_error(std::move(bytes.error())));
  return load_scene_source(SceneSource{std::move(path), *kind, *bytes, &reader});
}

std::expected<World, LoadError> load_world_from_str(const std::optional<fs::path>& path,
                                                    std::string_view text, SceneKind kind) {
  return block_on_scene_load(SceneSource{path, kind, text, &common_compiler::file_asset_reader()});
}

std::expected<World, LoadError> load_world_from_msgpack(const std::optional<fs::path>& path,
                                                        std::span<const std::uint8_t> bytes) {
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return block_on_scene_load(
      SceneSource{path, SceneKind::Kvxb, data, &common_compiler::file_asset_reader()});
}

std::expected<World, LoadError> load_world_from_file(const fs::path& path) {
  auto world = block_on_scene_load_from_path(path, common_compiler::file_asset_reader());
  // Some readers' texts (an XML syntax error, invalid UTF-8) do not say
  // which file failed: without a better location, the location names it.
  if (!world && world.error().location.empty() &&
      world.error().text().find(path.native()) == std::string::npos)
    world.error().location = kavel_utils::utf8_lossy(path.native());
  return world;
}

std::expected<fs::path, LoadError> descriptor_base_directory(const World& world) {
  if (!world.source_path) return fs::path();
  const std::string& p = world.source_path->native();
  if (p.empty() || p.find_first_not_of('/') == std::string::npos) {
    return std::unexpected(LoadError::parse("Path has no parent: " + kavel_utils::utf8_lossy(p)));
  }
  return kavel_utils::parent_dir(*world.source_path);
}

}  // namespace kavelune
