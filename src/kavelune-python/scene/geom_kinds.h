#pragma once
// The one table of geom shape kinds: for each kind of the scene, the Python
// class of its geoms, the `Shape` member it reports, how many size numbers a
// size override takes (0: no override) and which shape-specific properties
// the class has. The subclass choice, the class members, the size-override
// rule and the bounds (none for an unbounded kind) all read this table.

#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "brevant-scene-descriptor/multibody/geom.h"

namespace kavelune_python::geom_kinds {

namespace bsd = brevant_scene_descriptor;

enum Member : unsigned {
  kRadius = 1,
  kHalfHeight = 2,
  kHalfExtents = 4,
  kMeshAsset = 8,  // mesh_name, mesh_scale
};

struct KindRow {
  bsd::ShapeType kind;
  const char* class_name;
  long long shape;    // code of the `Shape` member
  std::size_t width;  // size-override width k; 0 for kinds without overrides
  const char* noun;   // in the size-override docs
  unsigned members;
  bool bounded;  // false: no local or world bounds
};

// In the order of the scene's shape kinds, so a kind's row is at its code.
inline constexpr std::array<KindRow, 10> kKinds = {{
    {bsd::ShapeType::Plane, "GeomPlane", 9, 0, "plane", 0, true},
    {bsd::ShapeType::Sphere, "GeomSphere", 0, 1, "sphere", kRadius, true},
    {bsd::ShapeType::Capsule, "GeomCapsule", 2, 2, "capsule", kRadius | kHalfHeight, true},
    {bsd::ShapeType::Cylinder, "GeomCylinder", 1, 2, "cylinder", kRadius | kHalfHeight, true},
    {bsd::ShapeType::Box, "GeomCuboid", 3, 3, "cuboid", kHalfExtents, true},
    {bsd::ShapeType::Ellipsoid, "GeomEllipsoid", 4, 3, "ellipsoid", kHalfExtents, true},
    {bsd::ShapeType::Mesh, "GeomMesh", 7, 0, "mesh", kMeshAsset, true},
    {bsd::ShapeType::HField, "GeomHField", 6, 0, "height field", 0, true},
    {bsd::ShapeType::InfinitePlane, "GeomInfinitePlane", 5, 0, "infinite plane", 0, false},
    {bsd::ShapeType::Sdf, "GeomSDF", 8, 0, "SDF", kMeshAsset, true},
}};

constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order());

inline const KindRow& row_of(bsd::ShapeType kind) {
  return kKinds.at(static_cast<std::size_t>(kind));
}

// A size override takes the first `width` numbers when each is finite and
// greater than zero (both zeros, negatives, infinities and NaN refused).
template <class T>
bool size_accepted(const KindRow& row, std::span<const T> size) {
  if (row.width == 0 || size.size() < row.width) return false;
  for (std::size_t i = 0; i < row.width; ++i) {
    const T v = size[i];
    if (!(v > 0) || !(v < std::numeric_limits<T>::infinity())) return false;
  }
  return true;
}

}  // namespace kavelune_python::geom_kinds
