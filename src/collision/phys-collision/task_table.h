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
#include "collision/phys-collision/narrow_kernels.h"
#include "collision/phys-collision/pair_task.h"
#include "collision/phys-collision/triangle_kernels.h"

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

// Cylinders, hulls, ellipsoids and triangles.
PHYS_COLLISION_LANE_ROW(SphereCylinder, 1, sphere_cylinder_lane);
PHYS_COLLISION_LANE_ROW(CapsuleCylinder, 2, capsule_cylinder_lane);
PHYS_COLLISION_LANE_ROW(CuboidCylinder, 4, cuboid_cylinder_lane);
PHYS_COLLISION_LANE_ROW(CylinderCylinder, 4, cylinder_cylinder_lane);
PHYS_COLLISION_LANE_ROW(CylinderPlane, 2, cylinder_plane_lane);
PHYS_COLLISION_LANE_ROW(HullPlane, 4, hull_plane_lane);
PHYS_COLLISION_LANE_ROW(HullHull, 4, hull_hull_lane);
PHYS_COLLISION_LANE_ROW(CylinderHull, 4, cylinder_hull_lane);
PHYS_COLLISION_LANE_ROW(SphereEllipsoid, 1, sphere_ellipsoid_lane);
PHYS_COLLISION_LANE_ROW(EllipsoidEllipsoid, 1, ellipsoid_ellipsoid_lane);
PHYS_COLLISION_LANE_ROW(EllipsoidCapsule, 1, ellipsoid_capsule_lane);
PHYS_COLLISION_LANE_ROW(EllipsoidCuboid, 1, ellipsoid_cuboid_lane);
PHYS_COLLISION_LANE_ROW(EllipsoidCylinder, 1, ellipsoid_cylinder_lane);
PHYS_COLLISION_LANE_ROW(EllipsoidHull, 1, ellipsoid_hull_lane);
PHYS_COLLISION_LANE_ROW(SphereTriangle, 1, sphere_triangle_lane<false>);
PHYS_COLLISION_LANE_ROW(HeightFieldSphere, 1, sphere_triangle_lane<true>);
PHYS_COLLISION_LANE_ROW(CapsuleTriangle, 2, capsule_triangle_lane<false>);
PHYS_COLLISION_LANE_ROW(HeightFieldCapsule, 2, capsule_triangle_lane<true>);
PHYS_COLLISION_LANE_ROW(CuboidTriangle, 4, cuboid_triangle_lane<false>);
PHYS_COLLISION_LANE_ROW(HeightFieldCuboid, 4, cuboid_triangle_lane<true>);
PHYS_COLLISION_LANE_ROW(TriangleCylinder, 4, triangle_cylinder_lane<false>);
PHYS_COLLISION_LANE_ROW(HeightFieldCylinder, 4, triangle_cylinder_lane<true>);
PHYS_COLLISION_TASK_ROW(TriangleHull, 4, triangle_hull_tester<false>);
PHYS_COLLISION_TASK_ROW(HeightFieldHull, 4, triangle_hull_tester<true>);
PHYS_COLLISION_LANE_ROW(EllipsoidTriangle, 1, ellipsoid_triangle_lane);
PHYS_COLLISION_LANE_ROW(HeightFieldEllipsoid, 1, height_field_ellipsoid_lane);

}  // namespace phys_collision
