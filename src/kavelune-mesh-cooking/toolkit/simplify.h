#pragma once
// A lighter copy of a canonical mesh for display: about 15 % of the
// triangles, reordered for the vertex cache, overdraw and vertex fetch, with
// every attribute the input had. Collision never uses it.

#include "brevant-scene-descriptor/mesh.h"
#include "kavelune-mesh-cooking/records.h"

namespace kavelune_mesh_cooking {

brevant_scene_descriptor::MeshData simplify_canonical_mesh(const CanonicalMesh& mesh);

}  // namespace kavelune_mesh_cooking
