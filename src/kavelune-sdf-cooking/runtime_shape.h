#pragma once
// The collision side's view of a cooked field: the runtime SDF shape over
// the cooked leaves, root bound and depth, with the mesh bound as the
// shape's own box. The leaves are checked again as any stored field is
// (finite corners, a valid cover of the domain).

#include <expected>

#include "collision/phys-geom/sdf.h"
#include "kavelune-sdf-cooking/sdf_octree.h"

namespace kavelune_sdf_cooking {

std::expected<phys_geom::SdfShape, phys_geom::SdfFieldError> runtime_sdf_shape(
    const CookedSdfOctree& cooked);

}  // namespace kavelune_sdf_cooking
