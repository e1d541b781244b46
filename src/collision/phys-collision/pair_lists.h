#pragma once
// The forty typed pair lists of the batch set, one per combination of shape
// kinds the narrow phase tests, in field order. Each row: list number, name,
// stored shape A, stored shape B, place in the run order (1-based).
//
// Height-field triangles (lists 25-29, 38) are sub-pairs of concave pairs,
// filed by the height-field plug-in; lists 20-24 and 37 (triangles of other
// sources) have no producer yet. List 39 holds the SDF pairs.

#include <array>
#include <cstdint>
#include <string_view>

#include "collision/phys-collision/pair_records.h"

namespace phys_collision {

#define PHYS_COLLISION_PAIR_LISTS(X)                               \
  X(0, SphereSphere, SphereParams, SphereParams, 1)                \
  X(1, SphereCuboid, SphereParams, CuboidParams, 2)                \
  X(2, SphereCapsule, SphereParams, CapsuleParams, 3)              \
  X(3, SpherePlane, SphereParams, PlaneParams, 4)                  \
  X(4, SphereCylinder, SphereParams, CylinderParams, 5)            \
  X(5, CapsuleCuboid, CapsuleParams, CuboidParams, 6)              \
  X(6, CapsuleCylinder, CapsuleParams, CylinderParams, 7)          \
  X(7, CuboidCylinder, CuboidParams, CylinderParams, 8)            \
  X(8, CapsulePlane, CapsuleParams, PlaneParams, 9)                \
  X(9, CuboidPlane, CuboidParams, PlaneParams, 10)                 \
  X(10, CylinderHull, CylinderParams, ConvexHullParams, 13)        \
  X(11, CuboidCuboid, CuboidParams, CuboidParams, 14)              \
  X(12, CapsuleCapsule, CapsuleParams, CapsuleParams, 15)          \
  X(13, CylinderCylinder, CylinderParams, CylinderParams, 16)      \
  X(14, CylinderPlane, CylinderParams, PlaneParams, 11)            \
  X(15, HullPlane, ConvexHullParams, PlaneParams, 12)              \
  X(16, HullHull, ConvexHullParams, ConvexHullParams, 17)          \
  X(17, SphereHull, SphereParams, ConvexHullParams, 19)            \
  X(18, CapsuleHull, CapsuleParams, ConvexHullParams, 18)          \
  X(19, CuboidHull, CuboidParams, ConvexHullParams, 20)            \
  X(20, SphereTriangle, SphereParams, TriangleParams, 21)          \
  X(21, CapsuleTriangle, CapsuleParams, TriangleParams, 22)        \
  X(22, CuboidTriangle, CuboidParams, TriangleParams, 23)          \
  X(23, TriangleCylinder, TriangleParams, CylinderParams, 24)      \
  X(24, TriangleHull, TriangleParams, ConvexHullParams, 25)        \
  X(25, HeightFieldSphere, SphereParams, TriangleParams, 26)       \
  X(26, HeightFieldCapsule, CapsuleParams, TriangleParams, 27)     \
  X(27, HeightFieldCuboid, CuboidParams, TriangleParams, 28)       \
  X(28, HeightFieldCylinder, TriangleParams, CylinderParams, 29)   \
  X(29, HeightFieldHull, TriangleParams, ConvexHullParams, 30)     \
  X(30, SphereEllipsoid, SphereParams, EllipsoidParams, 31)        \
  X(31, EllipsoidEllipsoid, EllipsoidParams, EllipsoidParams, 32)  \
  X(32, EllipsoidCapsule, EllipsoidParams, CapsuleParams, 33)      \
  X(33, EllipsoidCuboid, EllipsoidParams, CuboidParams, 34)        \
  X(34, EllipsoidCylinder, EllipsoidParams, CylinderParams, 35)    \
  X(35, EllipsoidHull, EllipsoidParams, ConvexHullParams, 36)      \
  X(36, EllipsoidPlane, EllipsoidParams, PlaneParams, 37)          \
  X(37, EllipsoidTriangle, EllipsoidParams, TriangleParams, 38)    \
  X(38, HeightFieldEllipsoid, EllipsoidParams, TriangleParams, 39) \
  X(39, Sdf, SdfSideParams, SdfSideParams, 40)

enum class PairList : std::uint8_t {
#define PHYS_COLLISION_LIST_ENUM(id, name, A, B, run) name = id,
  PHYS_COLLISION_PAIR_LISTS(PHYS_COLLISION_LIST_ENUM)
#undef PHYS_COLLISION_LIST_ENUM
};

inline constexpr std::size_t kPairListCount = 40;

template <PairList L>
struct PairListInfo;

#define PHYS_COLLISION_LIST_INFO(id, list_name, A, B, run) \
  template <>                                              \
  struct PairListInfo<PairList::list_name> {               \
    using Record = PairRecord<A, B>;                       \
    static constexpr std::string_view kName = #list_name;  \
    static constexpr int kRunOrder = run;                  \
  };
PHYS_COLLISION_PAIR_LISTS(PHYS_COLLISION_LIST_INFO)
#undef PHYS_COLLISION_LIST_INFO

template <PairList L>
using ListRecord = typename PairListInfo<L>::Record;

// Lists in the order the batch run visits them.
inline constexpr std::array<PairList, kPairListCount> kRunOrder = [] {
  std::array<PairList, kPairListCount> order{};
#define PHYS_COLLISION_LIST_ORDER(id, name, A, B, run) order[run - 1] = PairList::name;
  PHYS_COLLISION_PAIR_LISTS(PHYS_COLLISION_LIST_ORDER)
#undef PHYS_COLLISION_LIST_ORDER
  return order;
}();

}  // namespace phys_collision
