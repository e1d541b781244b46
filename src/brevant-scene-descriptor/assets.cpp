#include "brevant-scene-descriptor/assets.h"

#include <string>
#include <vector>

namespace brevant_scene_descriptor {
namespace {

// Lexical normalisation: "." dropped, ".." removes the previous name but never
// climbs above the root; a leading ".." of a relative path stays.
Path normalize(const std::string& p) {
  const bool rooted = !p.empty() && p.front() == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string name = p.substr(i, j - i);
    i = j + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(name);
      }
      continue;
    }
    parts.push_back(std::move(name));
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return Path(out);
}

Path join_normalized(const Path& base, const Path& p) {
  const std::string& ps = p.native();
  if (!ps.empty() && ps.front() == '/') return normalize(ps);
  std::string joined = base.native();
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += ps;
  return normalize(joined);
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
