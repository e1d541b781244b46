#pragma once
// Per-pair contact testers of the primitive lists. Each computes one pair of
// a group (one lane) in the list's stored order and writes the slots it
// produces; lane_tester<> (pair_task.h) runs it over a group of four.
//
// Shape A is the list's first shape. Normals point from B towards A, points
// are relative to A's centre in world axes, depths are positive when the
// shapes overlap.

#include "collision/phys-collision/pair_lists.h"
#include "collision/phys-collision/pair_task.h"

namespace phys_collision {

using SphereSphereRecord = ListRecord<PairList::SphereSphere>;
using SphereCuboidRecord = ListRecord<PairList::SphereCuboid>;
using SphereCapsuleRecord = ListRecord<PairList::SphereCapsule>;
using SpherePlaneRecord = ListRecord<PairList::SpherePlane>;
using CapsuleCuboidRecord = ListRecord<PairList::CapsuleCuboid>;
using CapsulePlaneRecord = ListRecord<PairList::CapsulePlane>;
using CuboidPlaneRecord = ListRecord<PairList::CuboidPlane>;
using CuboidCuboidRecord = ListRecord<PairList::CuboidCuboid>;
using CapsuleCapsuleRecord = ListRecord<PairList::CapsuleCapsule>;
using EllipsoidPlaneRecord = ListRecord<PairList::EllipsoidPlane>;
using SphereHullRecord = ListRecord<PairList::SphereHull>;
using CapsuleHullRecord = ListRecord<PairList::CapsuleHull>;
using CuboidHullRecord = ListRecord<PairList::CuboidHull>;

// Closed-form tests of the tasks themselves (pass: -margin < depth).
void sphere_sphere_lane(const SphereSphereRecord&, const ShapeContainer*, LaneContacts&);
void sphere_plane_lane(const SpherePlaneRecord&, const ShapeContainer*, LaneContacts&);
void sphere_capsule_lane(const SphereCapsuleRecord&, const ShapeContainer*, LaneContacts&);
void sphere_cuboid_lane(const SphereCuboidRecord&, const ShapeContainer*, LaneContacts&);
void capsule_plane_lane(const CapsulePlaneRecord&, const ShapeContainer*, LaneContacts&);
void ellipsoid_plane_lane(const EllipsoidPlaneRecord&, const ShapeContainer*, LaneContacts&);

// Capsule kernels: up to two contacts along the capsule's axis (slots 0, 1).
void capsule_capsule_lane(const CapsuleCapsuleRecord&, const ShapeContainer*, LaneContacts&);
void capsule_cuboid_lane(const CapsuleCuboidRecord&, const ShapeContainer*, LaneContacts&);

// Box kernels: up to four contacts.
void cuboid_cuboid_lane(const CuboidCuboidRecord&, const ShapeContainer*, LaneContacts&);
void cuboid_plane_lane(const CuboidPlaneRecord&, const ShapeContainer*, LaneContacts&);

// Convex-hull testers (the hull is shape B): the depth search, then one
// contact (sphere), the capsule axis clipped by the best hull face (two) or
// the cuboid face clipped against it (four; the group shares one candidate
// limit, so it takes the whole group).
void sphere_convex_hull_lane(const SphereHullRecord&, const ShapeContainer*, LaneContacts&);
void capsule_convex_hull_lane(const CapsuleHullRecord&, const ShapeContainer*, LaneContacts&);
void cuboid_convex_hull_tester(const PairGroupInputs<CuboidHullRecord>&, ContactManifoldWide&);

}  // namespace phys_collision
