#pragma once
// The records of the typed pair lists.
//
// Every list holds one record type, PairRecord<A, B>, built from the size
// parameters of its two shape kinds in the list's stored order. Every record
// also carries the pair handle, the translation from A's centre to B's centre
// (world axes), the contact margin and, on lists whose two kinds differ, the
// `swapped` flag (1 when the caller submitted B first; the record then already
// holds the negated translation and each shape's data in its own fields).
// Rotations are unit quaternions; a sphere's is never stored.
//
// A dead lane of a group (past the end of the list) holds the neutral record:
// sizes 0, identity rotations, zero translation and margin, handle kNoPair,
// swapped 0 (a triangle's neutral corners are the unit triangle).

#include <cstdint>
#include <type_traits>

#include "collision/phys-collision/pair_results.h"
#include "collision/phys-collision/scalar_math.h"

namespace phys_collision {

using ShapeHandle = std::uint64_t;  // slot index low 32 bits, generation high 32 bits

struct SphereParams {
  float radius = 0.0f;
  static constexpr bool kOriented = false;
};
struct CuboidParams {
  Vec3f half_extents = Vec3f::Zero();
  static constexpr bool kOriented = true;
};
struct CapsuleParams {
  float half_height = 0.0f;
  float radius = 0.0f;
  static constexpr bool kOriented = true;
};
struct CylinderParams {
  float half_height = 0.0f;
  float radius = 0.0f;
  static constexpr bool kOriented = true;
};
struct EllipsoidParams {
  Vec3f semi_axes = Vec3f::Zero();
  static constexpr bool kOriented = true;
};
struct ConvexHullParams {
  ShapeHandle hull = 0x1ffffffffull;
  static constexpr bool kOriented = true;
};
struct PlaneParams {
  std::uint32_t word = 0;  // the plane's own shape parameter; read by no tester
  static constexpr bool kOriented = true;
};
// A triangle in the frame of the shape that holds it (a mesh or height field).
struct TriangleParams {
  Vec3f a = Vec3f(1.0f, 0.0f, 0.0f);
  Vec3f b = Vec3f(0.0f, 1.0f, 0.0f);
  Vec3f c = Vec3f(0.0f, 0.0f, 1.0f);
  static constexpr bool kOriented = true;
};
// One side of an SDF pair: code 0 Sdf, 1 Sphere, 2 Cuboid, 3 Capsule, 4 Cylinder.
struct SdfSideParams {
  std::uint32_t code = 0;
  ShapeHandle sdf = 0x1ffffffffull;
  Vec3f sizes = Vec3f::Zero();  // radius | half extents | (half_height, radius)
  static constexpr bool kOriented = true;
};

struct NoRotation {};

template <class Shape>
using RotationField = std::conditional_t<Shape::kOriented, Quatf, NoRotation>;

template <class Shape>
RotationField<Shape> default_rotation() {
  if constexpr (Shape::kOriented)
    return Quatf::Identity();
  else
    return NoRotation{};
}

template <class A, class B>
struct PairRecord {
  using ShapeA = A;
  using ShapeB = B;
  static constexpr bool kHasSwapped = !std::is_same_v<A, B>;

  A a{};
  B b{};
  [[no_unique_address]] RotationField<A> rotation_a = default_rotation<A>();
  [[no_unique_address]] RotationField<B> rotation_b = default_rotation<B>();
  PairHandle handle = kNoPair;
  Vec3f translation = Vec3f::Zero();
  float margin = 0.0f;
  std::uint8_t swapped = 0;

  static PairRecord neutral() { return PairRecord{}; }
  Quatf rot_a() const {
    if constexpr (A::kOriented)
      return rotation_a;
    else
      return Quatf::Identity();
  }
  Quatf rot_b() const {
    if constexpr (B::kOriented)
      return rotation_b;
    else
      return Quatf::Identity();
  }
};

}  // namespace phys_collision
