#include "brevant-scene-descriptor/asset_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "kavel-utils/utf8.h"

namespace brevant_scene_descriptor {
namespace {

template <class A>
std::expected<void, std::string> same_length(const MeshData& mesh, const std::optional<A>& attr,
                                             std::string_view what) {
  if (attr && attr->size() != mesh.vertices.size()) {
    return std::unexpected(fmt::format("Mesh '{}' has inconsistent {} length: {}, expected {}",
                                       mesh.name, what, attr->size(), mesh.vertices.size()));
  }
  return {};
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

std::expected<void, std::string> validate_mesh_data(const MeshData& mesh) {
  if (auto r = same_length(mesh, mesh.texcoord, "texcoord"); !r) return r;
  if (auto r = same_length(mesh, mesh.normal, "normal"); !r) return r;
  return same_length(mesh, mesh.tangents, "tangents");
}

std::expected<void, std::string> validate_gaussian_cloud(const GaussianCloudSpec& cloud) {
  const std::string& path = cloud.source.path.native();
  if (path.empty()) return std::unexpected("Gaussian cloud path must not be empty.");
  // The extension of the last component only.
  const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  const bool ok = dot != std::string_view::npos && dot != 0 &&
                  (ends_with_ci(name, ".ply") || ends_with_ci(name, ".gcloud"));
  if (!ok) {
    return std::unexpected(
        fmt::format("Gaussian cloud path '{}' must use .ply or .gcloud extension.",
                    kavel_utils::utf8_lossy(path)));
  }
  return {};
}

std::expected<void, std::string> validate_asset_specs(const AssetSpecs& assets) {
  for (const auto& [name, mesh] : assets.meshes) {
    if (const auto* buffer = std::get_if<MeshSource::Buffer>(&mesh.source.value)) {
      if (auto r = validate_mesh_data(buffer->data); !r) return r;
    }
  }
  for (const auto& [name, cloud] : assets.gaussian_clouds) {
    if (auto r = validate_gaussian_cloud(cloud); !r) return r;
  }
  return {};
}

}  // namespace brevant_scene_descriptor
