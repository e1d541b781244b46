#pragma once
// Face work shared by the hull testers (hull-hull, cylinder-hull, hull-plane
// and triangle-hull): hull look-up, the hull's size measure, the reduction of
// a face's contact candidates to four contacts of one lane, and the clipping
// of a segment against a face's side planes.

#include <vector>

#include "collision/phys-collision/pair_task.h"
#include "collision/phys-collision/scalar_math.h"
#include "collision/phys-geom/hull_wide.h"

namespace phys_collision {

using phys_geom::ConvexHullWide;

inline Vec3f to_vec(const phys_geom::Vec3f& v) {
  return Vec3f(v[0], v[1], v[2]);
}
inline phys_geom::Vec3f to_arr(const Vec3f& v) {
  return {v.x(), v.y(), v.z()};
}

// The hull behind a record's id. No container is the fatal error
// "ShapeContainer is required for ConvexHullWide"; an id that does not
// resolve is fatal with `message`.
const ConvexHullWide& lookup_hull(const ShapeContainer* container, std::uint64_t id,
                                  const char* message);

inline Vec3f hull_offset(const ConvexHullWide& h) {
  return h.origin_offset ? to_vec(*h.origin_offset) : Vec3f::Zero();
}
// Vertex index = block * 4 + lane.
inline std::uint32_t vertex_index(const phys_geom::FaceVertexRef& r) {
  return static_cast<std::uint32_t>(r.block) * 4u + r.lane;
}
inline Vec3f hull_vertex(const ConvexHullWide& h, const phys_geom::FaceVertexRef& r) {
  return to_vec(h.vertex(vertex_index(r)));
}

// (|v0 - c|_1) / 3 with v0 the first vertex and c the centre: the size that
// scales the hull testers' tolerances.
float hull_size_scale(const ConvexHullWide& h);

// One planar contact candidate: (u, v) in a plane basis.
struct HullCandidate {
  float u = 0.0f;
  float v = 0.0f;
  std::uint32_t id = 0;
  float depth = 0.0f;
};

struct PlaneBasis {
  Vec3f origin = Vec3f::Zero();
  Vec3f e1 = Vec3f::UnitX();
  Vec3f e2 = Vec3f::UnitZ();
  Vec3f at(float u, float v) const { return origin + u * e1 + v * e2; }
};

// Gives each candidate the depth w . (point - r0), drops those at or below
// `bound` (and NaN depths: a diverged body must not end the step), and writes
// at most four into slots 0-3 of `out`: all of them when four or fewer
// remain, else the deepest (slightly biased in-plane), the farthest from it,
// and the two of smallest and largest signed area against that line. Each
// point is pose_t + pose_q (basis point). `scale` is the pair's size.
// `candidates` is consumed (reordered, shortened).
void reduce_into_manifold(std::vector<HullCandidate>& candidates, const Vec3f& w, const Vec3f& r0,
                          const PlaneBasis& basis, const Quatf& pose_q, const Vec3f& pose_t,
                          float scale, float bound, LaneContacts& out);

// Clips the segment S + t a, t in [-h, h], by the side planes of a hull face
// whose normal is about n. Returns the lower and upper parameter; sides the
// segment runs almost parallel to are blended out rather than cut.
std::pair<float, float> clip_segment_to_face(const Vec3f& a, const Vec3f& S, float h,
                                             const Vec3f& n, const ConvexHullWide& hull,
                                             std::span<const phys_geom::FaceVertexRef> face);

}  // namespace phys_collision
