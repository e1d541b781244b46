#pragma once
// Task-table rows of the cylinder, hull, ellipsoid and triangle lists (see
// task_table.h for the row form).

#include "collision/phys-collision/narrow_kernels.h"
#include "collision/phys-collision/task_table.h"
#include "collision/phys-collision/triangle_kernels.h"

namespace phys_collision {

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
