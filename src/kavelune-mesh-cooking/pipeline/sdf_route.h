#pragma once
// The one road from mesh cooking into SDF octree cooking.

#include <expected>
#include <optional>
#include <string>

#include "kavelune-mesh-cooking/records.h"

namespace kavelune_mesh_cooking {

// An octree of the (scaled) canonical mesh, or the SDF error's text.
std::expected<CookedSdfOctree, std::string> cook_sdf_octree(const CanonicalMesh& mesh,
                                                            const std::optional<Vec3f>& scale);

}  // namespace kavelune_mesh_cooking
