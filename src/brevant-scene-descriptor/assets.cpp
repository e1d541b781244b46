#include "brevant-scene-descriptor/assets.h"

#include "kavel-utils/path/path.h"

namespace brevant_scene_descriptor {
namespace {

// A relative asset path is taken relative to the document's directory; an
// absolute one stands as it is. Both are normalised lexically.
Path join_normalized(const Path& base, const Path& p) {
  return kavel_utils::normalize_path(p.is_absolute() ? p : base / p);
}

}  // namespace

void resolve_asset_paths(AssetSpecs& assets, const Path& base) {
  for (auto& [name, mesh] : assets.meshes) {
    if (auto* src = std::get_if<MeshSource::Path>(&mesh.source.value)) {
      src->path = join_normalized(base, src->path);
    }
  }
  for (auto& [name, texture] : assets.textures) {
    if (auto* file = std::get_if<TextureSource::File>(&texture.source.value)) {
      file->value = join_normalized(base, file->value);
    }
  }
  for (auto& [name, hfield] : assets.hfields) {
    if (auto* src = std::get_if<HFieldSourceType::Path>(&hfield.source_type.value)) {
      src->path = join_normalized(base, src->path);
    }
  }
  for (auto& [name, cloud] : assets.gaussian_clouds) {
    cloud.source.path = join_normalized(base, cloud.source.path);
  }
}

}  // namespace brevant_scene_descriptor
