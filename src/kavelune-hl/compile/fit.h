#pragma once
// Primitive geoms fitted to the meshes they name: a sphere, capsule,
// cylinder, box or ellipsoid geom with a mesh reference takes the size of
// the mesh's bounds (scaled by the asset's and the geom's scale) and sits
// where the mesh sits. Afterwards no primitive carries a mesh reference.

#include <expected>

#include "brevant-scene-descriptor/world.h"
#include "kavelune-hl/model/compile_error.h"
#include "kavelune-hl/model/mesh_model_set.h"

namespace kavelune_hl {

// Fits every such geom of the World (bodies' links depth first, then the
// world geoms) in place. The fitted pose is geom ∘ source transform ∘
// translate(centre of the bounds), as the mesh itself is placed. A missing
// mesh is MeshNotFound, a source without meshes MeshHasNoVertices ("unknown
// mesh"); geoms fitted before a failure keep their changes.
std::expected<void, CompileError> compute_primitive_shape(brevant_scene_descriptor::World& world,
                                                          const MeshModelSet& meshes);

}  // namespace kavelune_hl
