#include "kavelune-mesh-cooking/pipeline/sdf_route.h"

#include <array>
#include <vector>

namespace kavelune_mesh_cooking {

std::expected<CookedSdfOctree, std::string> cook_sdf_octree(const CanonicalMesh& mesh,
                                                            const std::optional<Vec3f>& scale) {
  // The SDF builder reads plain coordinate triples; one copy per cook is small
  // next to the octree it produces.
  std::vector<std::array<float, 3>> vertices;
  vertices.reserve(mesh.vertices.size());
  for (const Vec3f& v : mesh.vertices) vertices.push_back(v.c);
  std::vector<std::array<std::uint32_t, 3>> triangles;
  const VecArray<Vec3u>& source_triangles = mesh.triangle_list();
  triangles.reserve(source_triangles.size());
  for (const Vec3u& t : source_triangles) triangles.push_back(t.c);

  kavelune_sdf_cooking::SdfMeshView view;
  view.name = mesh.name;
  view.vertices = vertices;
  view.triangles = std::span<const std::array<std::uint32_t, 3>>(triangles);
  std::optional<std::array<float, 3>> mesh_scale;
  if (scale) mesh_scale = scale->c;
  auto cooked = kavelune_sdf_cooking::build_sdf_octree(view, mesh_scale);
  if (!cooked) return std::unexpected(cooked.error().message());
  return std::move(*cooked);
}

}  // namespace kavelune_mesh_cooking
