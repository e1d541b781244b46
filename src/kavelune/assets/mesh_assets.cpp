#include "kavelune/assets/mesh_assets.h"

#include <span>

#include "common-compiler/mesh/import.h"
#include "kavel-utils/path/path.h"

namespace kavelune {
namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;
namespace hl = kavelune_hl::kvx2model;
namespace kmc = kavelune_mesh_cooking;
using common_compiler::LoadError;

fs::path resolve_asset_path(const fs::path& base, const fs::path& path) {
  return kavel_utils::normalize_path(path.is_absolute() ? path : base / path);
}

std::expected<FileCache, LoadError> read_mesh_files(const fs::path& base, const MeshTable& meshes,
                                                    common_compiler::AssetReader& reader) {
  FileCache cache;
  for (const auto& [name, asset] : meshes) {
    const auto* p = std::get_if<bsd::MeshSource::Path>(&asset.source.value);
    if (p == nullptr) continue;
    const fs::path path = resolve_asset_path(base, p->path);
    if (cache.contains(path)) continue;
    auto bytes = reader.read(path);
    if (!bytes) {
      // A URDF mesh keeps its package URI as its name: an unknown package
      // leaves a path the file never wrote, so the failure shows both.
      if (const std::size_t at = name.find("package://"); at != std::string::npos)
        bytes.error().context += " for " + name.substr(at);
      return std::unexpected(LoadError::io_error(std::move(bytes.error())));
    }
    cache.emplace(path, std::move(*bytes));
  }
  return cache;
}

std::expected<hl::LoadedAssets, LoadError> convert_mesh_assets(const fs::path& base,
                                                               const MeshTable& meshes,
                                                               FileCache& cache) {
  hl::LoadedAssets out;
  for (const auto& [name, asset] : meshes) {
    hl::MeshAssetInput in;
    in.name = name;
    in.transform = asset.transform;
    in.policy = asset.collision_cooking;
    if (const auto* p = std::get_if<bsd::MeshSource::Path>(&asset.source.value)) {
      const fs::path path = resolve_asset_path(base, p->path);
      in.source = kmc::MeshSourceKey::from_path(path);
      in.using_meshes = p->using_meshes;
      if (!out.sources.contains(in.source)) {
        auto bytes = cache.extract(path);
        if (bytes.empty())
          return std::unexpected(LoadError::invalid_path(path, "failed to load file"));
        const std::string& b = bytes.mapped();
        // The resolved path picks the route and names the file in errors;
        // glTF buffers and textures are looked up beside it.
        // Some importers' texts (an STL cut short, a GLB header) do not name
        // the file: the location does.
        auto named = [&](LoadError e) {
          if (e.location.empty()) e.location = path.string();
          return e;
        };
        auto model = common_compiler::import_mesh_file(
            std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()), path);
        if (!model) return std::unexpected(named(std::move(model.error())));
        auto loaded = common_compiler::convert_imported_meshes(std::move(*model));
        if (!loaded) return std::unexpected(named(std::move(loaded.error())));
        std::vector<hl::LoadedMesh>& list = out.sources[in.source];
        list.reserve(loaded->size());
        for (common_compiler::LoadedMesh& m : *loaded) {
          list.push_back(hl::LoadedMesh{std::move(m.name), std::move(m.mesh), std::move(m.material),
                                        std::move(m.texture)});
        }
      }
    } else {
      const auto& buffer = std::get<bsd::MeshSource::Buffer>(asset.source.value);
      in.source = kmc::MeshSourceKey::from_memory(name);
      if (!out.sources.contains(in.source)) {
        out.sources[in.source].push_back(hl::LoadedMesh{
            buffer.data.name.empty() ? name : buffer.data.name, buffer.data, {}, {}});
      }
    }
    out.meshes.push_back(std::move(in));
  }
  return out;
}

std::expected<hl::LoadedAssets, LoadError> load_mesh_assets(const fs::path& base,
                                                            const MeshTable& meshes,
                                                            common_compiler::AssetReader& reader) {
  auto cache = read_mesh_files(base, meshes, reader);
  if (!cache) return std::unexpected(std::move(cache.error()));
  return convert_mesh_assets(base, meshes, *cache);
}

}  // namespace kavelune
