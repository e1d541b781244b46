#include "kavelune-mesh-cooking/pipeline/sdf_route.h"

namespace kavelune_mesh_cooking {

std::expected<CookedSdfOctree, std::string> cook_sdf_octree(const CanonicalMesh& mesh,
                                                            const std::optional<Vec3f>& scale) {
  // SDF octree cooking lives in its own library, which this build does not
  // link yet; every Sdf request fails with this text until it does.
  return std::unexpected(std::string("SDF octree cooking is not available in this build"));
}

}  // namespace kavelune_mesh_cooking
