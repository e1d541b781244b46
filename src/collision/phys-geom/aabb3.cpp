#include "collision/phys-geom/aabb3.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "collision/phys-geom/lanes.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"

namespace phys_geom {

Aabb3 Aabb3::from_oriented_box(const OrientedBox& b) {
  const float x = b.rotation[0], y = b.rotation[1], z = b.rotation[2], w = b.rotation[3];
  // Rows of |R| in lanes (the fourth lane unused).
  const F32x4 c0 =
      abs(F32x4::of(w * w + x * x - y * y - z * z, 2 * (x * y + w * z), 2 * (x * z - w * y), 0));
  const F32x4 c1 =
      abs(F32x4::of(2 * (x * y - w * z), w * w - x * x + y * y - z * z, 2 * (y * z + w * x), 0));
  const F32x4 c2 =
      abs(F32x4::of(2 * (x * z + w * y), 2 * (y * z - w * x), w * w - x * x - y * y + z * z, 0));
  const F32x4 e = c0 * F32x4::splat(b.half_extents[0]) + c1 * F32x4::splat(b.half_extents[1]) +
                  c2 * F32x4::splat(b.half_extents[2]);
  const F32x4 c = F32x4::of(b.center[0], b.center[1], b.center[2], 0);
  const auto lo = (c - e).to_array(), hi = (c + e).to_array();
  return {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

Vec3f Aabb3::clamp_point(const Vec3f& p, const Aabb3& box) {
  Vec3f out;
  for (int i = 0; i < 3; ++i) {
    const float lo = box.min[i], hi = box.max[i];
    if (!(hi >= lo)) {
      kavel_utils::fatal("min > max, or either was NaN. min = {}, max = {}",
                         kavel_utils::debug_number(lo), kavel_utils::debug_number(hi));
    }
    const float v = p[i];
    out[i] = std::isnan(v) ? v : (v < lo ? lo : (v > hi ? hi : v));
  }
  return out;
}

void detail::ray_direction_not_positive() {
  kavel_utils::fatal(
      "assertion failed: one_over_direction.x > 0.0 && one_over_direction.y > 0.0 && "
      "one_over_direction.z > 0.0");
}

}  // namespace phys_geom
