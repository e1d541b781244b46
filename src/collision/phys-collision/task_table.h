#pragma once
// The task table: one row per typed list that has a tester.
//
// A row names the list, the number of contact slots its tester produces (the
// task reads and swaps back slots 0 .. slots-1) and the four-lane tester.
// A per-pair tester function becomes four-lane through lane_tester<>:
//
//   PHYS_COLLISION_TASK_ROW(CuboidCylinder, 4, (lane_tester<CuboidCylinderRecord,
//                                               &cuboid_cylinder_lane>));
//
// Lists without a row are filed by the pair table but produce no contacts.

#include "collision/phys-collision/kernels.h"
#include "collision/phys-collision/pair_task.h"

namespace phys_collision {

#define PHYS_COLLISION_TASK_ROW(list, slots, ...)                           \
  template <>                                                               \
  struct TaskRow<PairList::list> {                                          \
    static constexpr bool kHasTask = true;                                  \
    static constexpr int kSlots = slots;                                    \
    static void test(const PairGroupInputs<ListRecord<PairList::list>>& in, \
                     ContactManifoldWide& out) {                            \
      __VA_ARGS__(in, out);                                                 \
    }                                                                       \
  }

#define PHYS_COLLISION_LANE_ROW(list, slots, fn) \
  PHYS_COLLISION_TASK_ROW(list, slots, lane_tester<ListRecord<PairList::list>, &fn>)

PHYS_COLLISION_LANE_ROW(SphereSphere, 1, sphere_sphere_lane);
PHYS_COLLISION_LANE_ROW(SphereCuboid, 1, sphere_cuboid_lane);
PHYS_COLLISION_LANE_ROW(SphereCapsule, 1, sphere_capsule_lane);
PHYS_COLLISION_LANE_ROW(SpherePlane, 1, sphere_plane_lane);
PHYS_COLLISION_LANE_ROW(CapsuleCuboid, 2, capsule_cuboid_lane);
PHYS_COLLISION_LANE_ROW(CapsulePlane, 2, capsule_plane_lane);
PHYS_COLLISION_LANE_ROW(CuboidPlane, 4, cuboid_plane_lane);
PHYS_COLLISION_LANE_ROW(CuboidCuboid, 4, cuboid_cuboid_lane);
PHYS_COLLISION_LANE_ROW(CapsuleCapsule, 2, capsule_capsule_lane);
PHYS_COLLISION_LANE_ROW(EllipsoidPlane, 1, ellipsoid_plane_lane);
PHYS_COLLISION_LANE_ROW(SphereHull, 1, sphere_convex_hull_lane);
PHYS_COLLISION_LANE_ROW(CapsuleHull, 2, capsule_convex_hull_lane);
PHYS_COLLISION_TASK_ROW(CuboidHull, 4, cuboid_convex_hull_tester);

}  // namespace phys_collision

// Rows of the cylinder, hull, ellipsoid and triangle lists.
#include "collision/phys-collision/task_rows_more.h"
