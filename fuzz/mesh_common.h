#pragma once
// One mesh file through its importer and, for what imports, mesh cooking:
// canonicalisation, the single convex hull and the convex decomposition up to
// its first measure (cuts are left out). The decomposition's cost is set by
// its fixed measuring grid (milliseconds under the sanitizers, whatever the
// mesh), so it runs only for small meshes from one input in eight (by the
// input's length), leaving the importers most of the time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common-compiler/mesh/import.h"
#include "convex-decomposer/decomposer.h"
#include "kavelune-mesh-cooking/toolkit/canonicalize.h"
#include "kavelune-mesh-cooking/toolkit/single_convex.h"

namespace fuzz {

inline void cook(const brevant_scene_descriptor::MeshData& mesh, bool decompose) {
  auto canonical = kavelune_mesh_cooking::canonicalize_mesh(mesh);
  if (!canonical) return;
  const auto& cm = canonical->first;
  (void)kavelune_mesh_cooking::build_single_convex_hull(cm, std::nullopt);
  if (!decompose || !cm.triangles || cm.triangles->size() > 32) return;
  convex_decomposer::TriMesh tri;
  for (const auto& v : cm.vertices) tri.vertices.push_back({v[0], v[1], v[2]});
  for (const auto& t : *cm.triangles) tri.triangles.push_back({int(t[0]), int(t[1]), int(t[2])});
  convex_decomposer::normalize(tri);
  convex_decomposer::Params params;
  params.threads = 1;
  params.max_convex_hull = 1;
  params.sample_resolution = 100;
  params.mcts_nodes = 1;
  params.mcts_iteration = 0;
  params.merge = true;
  params.decimate = true;
  params.max_ch_vertex = 16;
  if (!convex_decomposer::is_manifold(tri)) tri = convex_decomposer::manifold_preprocess(tri, 8);
  (void)convex_decomposer::decompose(tri, params);
}

inline int import_and_cook(const std::uint8_t* data, std::size_t size, const char* name) {
  auto model = common_compiler::import_mesh_file(std::span(data, size), name);
  if (!model) return 0;
  for (const auto& [key, imported] : model->meshes) cook(imported.mesh, size % 8 == 0);
  return 0;
}

}  // namespace fuzz
