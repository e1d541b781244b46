#pragma once
// The narrow phase's view of one collider when a pair is filed: its kind and
// the kind's payload (sizes inline, large shapes by handle into the shape
// container).

#include <cstdint>

#include "collision/phys-collision/pair_records.h"
#include "collision/phys-geom/narrow_shape.h"

namespace phys_collision {

using phys_geom::ShapeKind;
inline constexpr int kShapeKindCount = static_cast<int>(phys_geom::kShapeKindCount);

struct PairShape {
  ShapeKind kind = ShapeKind::Unavailable;
  Vec3f sizes = Vec3f::Zero();  // half extents | (radius) | (half_height, radius) | semi-axes
  ShapeHandle shape = 0x1ffffffffull;  // hull, SDF or plug-in shape
  std::uint64_t plugin_id = 0;
  std::uint32_t plane_word = 0;

  static PairShape cuboid(const Vec3f& half_extents) { return {ShapeKind::Cuboid, half_extents}; }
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
  static PairShape from(const phys_geom::NarrowShape& s);
};

inline PairShape PairShape::from(const phys_geom::NarrowShape& s) {
  auto v = [](const std::array<float, 3>& a) { return Vec3f(a[0], a[1], a[2]); };
  switch (s.kind) {
    case ShapeKind::Cuboid:
      return cuboid(v(s.cuboid.half_extents));
    case ShapeKind::Sphere:
      return sphere(s.sphere.radius);
    case ShapeKind::Capsule:
      return capsule(s.capsule.half_height, s.capsule.radius);
    case ShapeKind::Cylinder:
      return cylinder(s.cylinder.half_height, s.cylinder.radius);
    case ShapeKind::ConvexHull:
      return convex_hull(s.convex_hull.value);
    case ShapeKind::Sdf:
      return sdf(s.sdf.value);
    case ShapeKind::InfinitePlane:
      return plane(s.infinite_plane);
    case ShapeKind::Ellipsoid:
      return ellipsoid(v(s.ellipsoid.semi_axes));
    case ShapeKind::Plugin:
      return plugin(s.plugin.plugin_id, s.plugin.shape.value);
    default:
      return {};
  }
}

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
    case ShapeKind::Sdf:
      return {0, s.shape, Vec3f::Zero()};
    case ShapeKind::Sphere:
      return {1, 0x1ffffffffull, s.sizes};
    case ShapeKind::Cuboid:
      return {2, 0x1ffffffffull, s.sizes};
    case ShapeKind::Capsule:
      return {3, 0x1ffffffffull, s.sizes};
    default:
      return {4, 0x1ffffffffull, s.sizes};
  }
}

}  // namespace phys_collision
