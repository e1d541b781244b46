#include "kavelune-sdf-cooking/runtime_shape.h"

#include <vector>

namespace kavelune_sdf_cooking {

std::expected<phys_geom::SdfShape, phys_geom::SdfFieldError> runtime_sdf_shape(
    const CookedSdfOctree& cooked) {
  std::vector<phys_geom::SdfLeaf> leaves;
  leaves.reserve(cooked.octree.leaves().size());
  for (const SdfLeaf& l : cooked.octree.leaves()) {
    leaves.push_back({l.payload, l.key.prefix, l.key.depth});
  }
  return phys_geom::SdfShape::create(std::move(leaves),
                                     phys_geom::from_morton_box(cooked.octree.root_bound()),
                                     cooked.octree.max_depth(), cooked.mesh_bound);
}

}  // namespace kavelune_sdf_cooking
