#pragma once
// Whether a triangle overlaps an axis-aligned box: a strict reject on the
// triangle's own box first (a triangle only touching a box face is out),
// then the separating-axis test over the box axes, the nine edge-axis cross
// products and the triangle's normal (touching is not separation).

#include "collision/phys-geom/aabb3.h"
#include "kavelune-sdf-cooking/triangle_bvh.h"

namespace kavelune_sdf_cooking {

bool triangle_overlaps_box(const Triangle& t, const phys_geom::Aabb3& box);

}  // namespace kavelune_sdf_cooking
