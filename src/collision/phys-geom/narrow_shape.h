#pragma once
// The narrow phase's view of a collider: a small fixed-size record whose kind
// selects the typed pair list. Primitives carry their sizes inline; hulls,
// SDFs and height fields carry a ShapeId into a storage of the ShapeContainer.

#include <cstdint>
#include <string_view>

#include "collision/phys-geom/shape.h"

namespace phys_geom {

// A generational slot handle: slot index in bits 0-31, generation in 32-63.
struct ShapeId {
  std::uint64_t value = 0x1ffffffffull;

  static constexpr ShapeId none() { return {0x1ffffffffull}; }
  static constexpr ShapeId from_parts(std::uint32_t index, std::uint32_t generation) {
    return {static_cast<std::uint64_t>(index) | (static_cast<std::uint64_t>(generation) << 32)};
  }
  constexpr std::uint32_t index() const { return static_cast<std::uint32_t>(value); }
  constexpr std::uint32_t generation() const { return static_cast<std::uint32_t>(value >> 32); }
  // The no-shape value is never resolved: callers test for it first.
  constexpr bool is_none() const { return value == 0x1ffffffffull; }
  friend constexpr bool operator==(ShapeId, ShapeId) = default;
};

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
inline constexpr std::uint32_t kShapeKindCount = 10;
std::string_view shape_kind_name(ShapeKind k);

struct PluginShape {
  std::uint64_t plugin_id = 0;
  ShapeId shape;
};

// Kind number followed by the payload; every payload fits in two 64-bit words.
struct NarrowShape {
  ShapeKind kind = ShapeKind::Unavailable;
  union {
    Cuboid cuboid;
    Sphere sphere;
    Capsule capsule;
    Cylinder cylinder;
    ShapeId convex_hull;
    ShapeId sdf;
    std::uint32_t infinite_plane;
    Ellipsoid ellipsoid;
    PluginShape plugin;
  };

  NarrowShape() : plugin{} {}
  static NarrowShape of(Cuboid c) {
    NarrowShape s;
    s.kind = ShapeKind::Cuboid;
    s.cuboid = c;
    return s;
  }
  static NarrowShape of(Sphere c) {
    NarrowShape s;
    s.kind = ShapeKind::Sphere;
    s.sphere = c;
    return s;
  }
  static NarrowShape of(Capsule c) {
    NarrowShape s;
    s.kind = ShapeKind::Capsule;
    s.capsule = c;
    return s;
  }
  static NarrowShape of(Cylinder c) {
    NarrowShape s;
    s.kind = ShapeKind::Cylinder;
    s.cylinder = c;
    return s;
  }
  static NarrowShape of(Ellipsoid c) {
    NarrowShape s;
    s.kind = ShapeKind::Ellipsoid;
    s.ellipsoid = c;
    return s;
  }
  static NarrowShape hull(ShapeId id) {
    NarrowShape s;
    s.kind = ShapeKind::ConvexHull;
    s.convex_hull = id;
    return s;
  }
  static NarrowShape sdf_shape(ShapeId id) {
    NarrowShape s;
    s.kind = ShapeKind::Sdf;
    s.sdf = id;
    return s;
  }
  static NarrowShape plane(std::uint32_t word = 0) {
    NarrowShape s;
    s.kind = ShapeKind::InfinitePlane;
    s.infinite_plane = word;
    return s;
  }
  static NarrowShape plugin_shape(std::uint64_t plugin_id, ShapeId id) {
    NarrowShape s;
    s.kind = ShapeKind::Plugin;
    s.plugin = {plugin_id, id};
    return s;
  }
  static NarrowShape unavailable() { return {}; }
};
static_assert(sizeof(PluginShape) <= 16);
static_assert(sizeof(Cuboid) <= 16 && sizeof(Ellipsoid) <= 16);

}  // namespace phys_geom
