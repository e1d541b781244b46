#include "kavelune-sdf-cooking/triangle_box.h"

#include <algorithm>
#include <cmath>

#include "kavelune-sdf-cooking/sdf_octree.h"

namespace kavelune_sdf_cooking {

bool triangle_overlaps_box(const Triangle& t, const phys_geom::Aabb3& box) {
  for (int i = 0; i < 3; ++i) {
    const float lo = std::min({t.a[i], t.b[i], t.c[i]});
    const float hi = std::max({t.a[i], t.b[i], t.c[i]});
    if (!(hi > box.min[i] && box.max[i] > lo)) return false;
  }
  Vec3f m, h;
  for (int i = 0; i < 3; ++i) {
    m[i] = (box.min[i] + box.max[i]) * 0.5f;
    h[i] = (box.max[i] - box.min[i]) * 0.5f;
  }
  const Vec3f v0 = sub(t.a, m), v1 = sub(t.b, m), v2 = sub(t.c, m);
  auto separates = [&](const Vec3f& u) {
    const float p0 = dot(u, v0), p1 = dot(u, v1), p2 = dot(u, v2);
    const float r = h[0] * std::fabs(u[0]) + h[1] * std::fabs(u[1]) + h[2] * std::fabs(u[2]);
    return std::max({p0, p1, p2}) < -r || std::min({p0, p1, p2}) > r;
  };
  constexpr Vec3f kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const Vec3f& axis : kAxes) {
    if (separates(axis)) return false;
  }
  const Vec3f edges[3] = {sub(t.b, t.a), sub(t.c, t.b), sub(t.a, t.c)};
  for (const Vec3f& e : edges) {
    for (const Vec3f& axis : kAxes) {
      const Vec3f u = cross(e, axis);
      if (length_sq(u) <= kOverlapAxisEpsilon) continue;
      if (separates(u)) return false;
    }
  }
  const Vec3f n = cross(edges[0], edges[1]);
  if (length_sq(n) <= kOverlapAxisEpsilon) return true;
  return !separates(n);
}

}  // namespace kavelune_sdf_cooking
