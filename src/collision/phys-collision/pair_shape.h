#pragma once
// The narrow phase's view of one collider when a pair is filed: its kind and
// the kind's payload (sizes inline, large shapes by handle into the shape
// container).

#include <cstdint>

#include "collision/phys-collision/pair_records.h"

namespace phys_collision {

enum class ShapeKind : std::uint32_t {
  Cuboid = 0,
  Sphere = 1,
  Capsule = 2,
  Cylinder = 3,
  ConvexHull = 4,
  Sdf = 5,
  InfinitePlane = 6,
  Ellipsoid = 7,
  Plugin = 8,
  Unavailable = 9,
};
inline constexpr int kShapeKindCount = 10;

struct PairShape {
  ShapeKind kind = ShapeKind::Unavailable;
  Vec3f sizes = Vec3f::Zero();  // half extents | (radius) | (half_height, radius) | semi-axes
  ShapeHandle shape = 0x1ffffffffull;  // hull, SDF or plug-in shape
  std::uint64_t plugin_id = 0;
  std::uint32_t plane_word = 0;

  static PairShape cuboid(const Vec3f& half_extents) {
    return {ShapeKind::Cuboid, half_extents};
  }
  static PairShape sphere(float radius) { return {ShapeKind::Sphere, Vec3f(radius, 0, 0)}; }
  static PairShape capsule(float half_height, float radius) {
    return {ShapeKind::Capsule, Vec3f(half_height, radius, 0)};
  }
  static PairShape cylinder(float half_height, float radius) {
    return {ShapeKind::Cylinder, Vec3f(half_height, radius, 0)};
  }
  static PairShape ellipsoid(const Vec3f& semi_axes) { return {ShapeKind::Ellipsoid, semi_axes}; }
  static PairShape convex_hull(ShapeHandle id) {
    return {ShapeKind::ConvexHull, Vec3f::Zero(), id};
  }
  static PairShape sdf(ShapeHandle id) { return {ShapeKind::Sdf, Vec3f::Zero(), id}; }
  static PairShape plane(std::uint32_t word = 0) {
    return {ShapeKind::InfinitePlane, Vec3f::Zero(), 0x1ffffffffull, 0, word};
  }
  static PairShape plugin(std::uint64_t plugin_id, ShapeHandle id) {
    return {ShapeKind::Plugin, Vec3f::Zero(), id, plugin_id};
  }
};

// The record parameters of one kind, from a filed shape.
template <class P>
P params_of(const PairShape& s);
template <>
inline SphereParams params_of(const PairShape& s) {
  return {s.sizes.x()};
}
template <>
inline CuboidParams params_of(const PairShape& s) {
  return {s.sizes};
}
template <>
inline CapsuleParams params_of(const PairShape& s) {
  return {s.sizes.x(), s.sizes.y()};
}
template <>
inline CylinderParams params_of(const PairShape& s) {
  return {s.sizes.x(), s.sizes.y()};
}
template <>
inline EllipsoidParams params_of(const PairShape& s) {
  return {s.sizes};
}
template <>
inline ConvexHullParams params_of(const PairShape& s) {
  return {s.shape};
}
template <>
inline PlaneParams params_of(const PairShape& s) {
  return {s.plane_word};
}
template <>
inline SdfSideParams params_of(const PairShape& s) {
  switch (s.kind) {
    case ShapeKind::Sdf: return {0, s.shape, Vec3f::Zero()};
    case ShapeKind::Sphere: return {1, 0x1ffffffffull, s.sizes};
    case ShapeKind::Cuboid: return {2, 0x1ffffffffull, s.sizes};
    case ShapeKind::Capsule: return {3, 0x1ffffffffull, s.sizes};
    default: return {4, 0x1ffffffffull, s.sizes};
  }
}

}  // namespace phys_collision
