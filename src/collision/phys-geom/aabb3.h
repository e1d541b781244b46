#pragma once
// Axis-aligned box in single precision: min x, y, z then max x, y, z. A valid
// box has min <= max on every axis and no NaN.

#include <array>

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

}  // namespace phys_geom
