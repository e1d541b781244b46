#pragma once
// Collision geometry of the low-level scene: one Collider per compiled
// geometry, owned by a link or a mocap. This is the scene's own record (kind,
// sizes or asset index, pose, mask, contact parameters); the narrow-phase
// shapes are built from it elsewhere.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "brevant-math/math.h"
#include "kavelune-core/model/constraint.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core {
class AnySet;
}

namespace kavelune_core::model {

using Index = std::uint64_t;

enum class ShapeKind : std::uint32_t {
  Sphere = 0,         // sizes[0] radius
  Cylinder = 1,       // sizes[0] half height, sizes[1] radius
  Capsule = 2,        // sizes[0] half height (half the centre distance), sizes[1] radius
  Cuboid = 3,         // half extents
  Ellipsoid = 4,      // semi-axes
  InfinitePlane = 5,  // no sizes
  HField = 6,         // asset_index into the height-field assets
  ConvexHull = 7,     // asset_index into RuntimeConvexHullIndex
  Sdf = 8,            // asset_index into RuntimeSdfOctreeBounds
};

struct Shape {
  static constexpr std::string_view kTypePath = type_paths::kShape;
  ShapeKind kind = ShapeKind::Sphere;
  std::array<Real, 3> sizes{};
  std::uint64_t asset_index = 0;

  static Shape sphere(Real r) { return {ShapeKind::Sphere, {r, 0, 0}, 0}; }
  static Shape cylinder(Real half_height, Real r) {
    return {ShapeKind::Cylinder, {half_height, r, 0}, 0};
  }
  static Shape capsule(Real half_height, Real r) {
    return {ShapeKind::Capsule, {half_height, r, 0}, 0};
  }
  static Shape cuboid(Real x, Real y, Real z) { return {ShapeKind::Cuboid, {x, y, z}, 0}; }
  static Shape ellipsoid(Real x, Real y, Real z) { return {ShapeKind::Ellipsoid, {x, y, z}, 0}; }
  static Shape plane() { return {ShapeKind::InfinitePlane, {}, 0}; }
  static Shape asset(ShapeKind kind, std::uint64_t index) { return {kind, {}, index}; }
};

struct CollisionMask {
  std::uint32_t group = 1;
  std::uint32_t collide_with = 0xffffffffu;
};

enum class OwnerKind : std::uint64_t { Link = 0, Mocap = 1 };

struct Collider {
  OwnerKind owner_kind = OwnerKind::Link;
  Index owner = 0;
  Shape shape;
  Index material = 0;
  CollisionMask mask;
  std::array<Real, 4> rotation{0, 0, 0, 1};  // x, y, z, w in the owner's frame
  std::array<Real, 3> translation{0, 0, 0};
  std::int32_t priority = 0;
  Real margin = 0;
  Real gap = 0;
};

// Contact material of one compiled geometry. Only the leading ForceDesc is
// fixed by the core; the rest belongs to the contact pipeline.
struct PhysMaterial {
  ForceDesc force;
  std::array<Real, 3> friction{1, Real(0.005), Real(0.0001)};
  std::uint32_t dimensionality = 3;
  Real force_mixing = 0;
  std::uint8_t flags = 0;
};

struct PhysMaterials {
  static constexpr std::string_view kTypePath = type_paths::kPhysMaterials;
  std::vector<PhysMaterial> items;
};

// Axis-aligned box as centre and half extents.
struct LocalBox {
  brevant_math::Vec3 center = brevant_math::Vec3::Zero();
  brevant_math::Vec3 half_extents = brevant_math::Vec3::Zero();
};

}  // namespace kavelune_core::model
