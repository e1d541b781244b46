#pragma once
// Axis-aligned box in single precision: min x, y, z then max x, y, z. A valid
// box has min <= max on every axis and no NaN.

#include <array>
#include <limits>

namespace phys_geom {

using Vec3f = std::array<float, 3>;

// Rotation (i, j, k, w), centre, half extents: ten floats in this order.
struct OrientedBox {
  std::array<float, 4> rotation{0, 0, 0, 1};
  Vec3f center{};
  Vec3f half_extents{};
};

struct Aabb3 {
  Vec3f min{};
  Vec3f max{};

  // Smallest box containing the oriented box. The quaternion is used in its
  // homogeneous form without renormalising: a quaternion of norm s scales the
  // extents by s^2. Straight-line lane arithmetic; NaN in gives NaN out.
  static Aabb3 from_oriented_box(const OrientedBox& box);
  // The point clamped into the box axis by axis. A box with min > max (or a
  // NaN bound) on an axis is a fatal error; a NaN coordinate stays NaN.
  static Vec3f clamp_point(const Vec3f& p, const Aabb3& box);

  friend bool operator==(const Aabb3&, const Aabb3&) = default;
};

// Slab test of a ray from `origin` whose direction has only positive
// components, given as their reciprocals: the ray meets the box when
// tfar >= tnear, tnear starting at 0. An infinite reciprocal makes its axis a
// containment test of the origin. A component that is not positive is a
// fatal error.
namespace detail {
[[noreturn]] void ray_direction_not_positive();
}

inline bool ray_meets_box(const Aabb3& box, const Vec3f& o, const Vec3f& w) {
  if (!(w[0] > 0.0f && w[1] > 0.0f && w[2] > 0.0f)) [[unlikely]] {
    detail::ray_direction_not_positive();
  }
  float tnear = 0.0f;
  float tfar = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 3; ++i) {
    if (w[i] == std::numeric_limits<float>::infinity()) [[unlikely]] {
      if (!(o[i] >= box.min[i] && o[i] <= box.max[i])) return false;
      continue;
    }
    const float lo = (box.min[i] - o[i]) * w[i];
    const float hi = (box.max[i] - o[i]) * w[i];
    tnear = lo > tnear ? lo : tnear;
    tfar = hi < tfar ? hi : tfar;
  }
  return tfar >= tnear;
}

}  // namespace phys_geom
