#pragma once
// Shared pieces of the triangle-kernel tests: triangles to rest shapes on,
// the valid contacts of a lane, and records of a round shape over a triangle.

#include <vector>

#include "collision/phys-collision/triangle_kernels.h"

namespace phys_collision::testing {

// A large triangle in the plane y = 0 whose front faces +y (as a height-field
// cell's does), and the same one in z = `z` facing +z.
inline TriangleParams ground(bool flipped = false) {
  TriangleParams t{Vec3f(-10, 0, -10), Vec3f(20, 0, -10), Vec3f(-10, 0, 20)};
  if (flipped) std::swap(t.b, t.c);
  return t;
}
// A height-field cell triangle: (V00, V01, V10) of the unit cell.
inline TriangleParams cell() {
  return {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 0, 1)};
}

struct Contacts {
  std::vector<Vec3f> points;
  std::vector<float> depths;
  std::vector<std::uint32_t> ids;
  Vec3f normal;
};
inline Contacts valid(const LaneContacts& c) {
  Contacts r{{}, {}, {}, c.normal};
  for (int s = 0; s < 4; ++s) {
    if (c.written[s] && c.valid[s]) {
      r.points.push_back(c.point[s]);
      r.depths.push_back(c.depth[s]);
      r.ids.push_back(c.feature_id[s]);
    }
  }
  return r;
}
inline bool has_point(const Contacts& c, const Vec3f& p, float tol = 1e-4f) {
  for (const Vec3f& q : c.points) {
    if ((q - p).norm() < tol) return true;
  }
  return false;
}

// The sphere and capsule records hold the triangle's owner relative to the
// round shape's centre.
template <class Rec>
Rec round_record(const TriangleParams& tri, const Vec3f& centre, const Quatf& q, float margin) {
  Rec r;
  r.b = tri;
  r.translation = -centre;
  r.margin = margin;
  if constexpr (Rec::ShapeA::kOriented) r.rotation_a = q;
  return r;
}

}  // namespace phys_collision::testing
