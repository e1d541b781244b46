#pragma once
// Hull look-up and the hull measures the hull testers share (hull-plane,
// hull-hull, cylinder-hull, ellipsoid-hull, triangle-hull). The candidate
// reduction and the segment-face clipping they use are hull_candidates.h.

#include "collision/phys-collision/hull_candidates.h"
#include "collision/phys-collision/pair_task.h"
#include "collision/phys-geom/hull_wide.h"

namespace phys_collision {

using phys_geom::ConvexHullWide;

// The hull behind a record's id. No container is the fatal error
// "ShapeContainer is required for ConvexHullWide"; an id that does not
// resolve is fatal with `message`.
const ConvexHullWide& lookup_hull(const ShapeContainer* container, std::uint64_t id,
                                  const char* message);

inline Vec3f hull_offset(const ConvexHullWide& h) {
  return h.origin_offset ? to_vec3f(*h.origin_offset) : Vec3f::Zero();
}
// Vertex index = block * 4 + lane.
inline std::uint32_t vertex_index(const phys_geom::FaceVertexRef& r) {
  return static_cast<std::uint32_t>(r.block) * 4u + r.lane;
}

// (|v0 - c|_1) / 3 with v0 the first vertex and c the centre: the size that
// scales the hull testers' tolerances.
float hull_size_scale(const ConvexHullWide& h);

}  // namespace phys_collision
