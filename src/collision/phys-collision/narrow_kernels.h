#pragma once
// Per-pair testers of the cylinder, hull, ellipsoid and triangle lists.
// Conventions are those of kernels.h: shape A is the list's first shape,
// normals point from B towards A, points lie on A relative to A's centre in
// world axes, depths are positive when the shapes overlap.
//
// Testers that need a support-mapping search call overlap_search() below: the
// piece of depth_search() that works in shape B's frame (A posed in it), so
// that the normal it returns already points from B towards A and its
// witness lies on B.

#include "collision/phys-collision/depth_search.h"
#include "collision/phys-collision/kernels.h"

namespace phys_collision {

using SphereCylinderRecord = ListRecord<PairList::SphereCylinder>;
using CapsuleCylinderRecord = ListRecord<PairList::CapsuleCylinder>;
using CuboidCylinderRecord = ListRecord<PairList::CuboidCylinder>;
using CylinderCylinderRecord = ListRecord<PairList::CylinderCylinder>;
using CylinderPlaneRecord = ListRecord<PairList::CylinderPlane>;
using HullPlaneRecord = ListRecord<PairList::HullPlane>;
using HullHullRecord = ListRecord<PairList::HullHull>;
using CylinderHullRecord = ListRecord<PairList::CylinderHull>;
using SphereEllipsoidRecord = ListRecord<PairList::SphereEllipsoid>;
using EllipsoidEllipsoidRecord = ListRecord<PairList::EllipsoidEllipsoid>;
using EllipsoidCapsuleRecord = ListRecord<PairList::EllipsoidCapsule>;
using EllipsoidCuboidRecord = ListRecord<PairList::EllipsoidCuboid>;
using EllipsoidCylinderRecord = ListRecord<PairList::EllipsoidCylinder>;
using EllipsoidHullRecord = ListRecord<PairList::EllipsoidHull>;
using EllipsoidTriangleRecord = ListRecord<PairList::EllipsoidTriangle>;
using HeightFieldEllipsoidRecord = ListRecord<PairList::HeightFieldEllipsoid>;

// Closed-form cylinder tests (slot 0; slots 0-1 for the capsule and plane).
void sphere_cylinder_lane(const SphereCylinderRecord&, const ShapeContainer*, LaneContacts&);
void capsule_cylinder_lane(const CapsuleCylinderRecord&, const ShapeContainer*, LaneContacts&);
void cylinder_plane_lane(const CylinderPlaneRecord&, const ShapeContainer*, LaneContacts&);

// Search-based cylinder testers: up to four contacts.
void cylinder_cylinder_lane(const CylinderCylinderRecord&, const ShapeContainer*, LaneContacts&);
void cuboid_cylinder_lane(const CuboidCylinderRecord&, const ShapeContainer*, LaneContacts&);

// Hull testers: up to four contacts; they need the shape container.
void hull_plane_lane(const HullPlaneRecord&, const ShapeContainer*, LaneContacts&);
void hull_hull_lane(const HullHullRecord&, const ShapeContainer*, LaneContacts&);
void cylinder_hull_lane(const CylinderHullRecord&, const ShapeContainer*, LaneContacts&);

// Ellipsoid kernels: one contact from the overlap search (slot 0, id 0).
void sphere_ellipsoid_lane(const SphereEllipsoidRecord&, const ShapeContainer*, LaneContacts&);
void ellipsoid_ellipsoid_lane(const EllipsoidEllipsoidRecord&, const ShapeContainer*,
                              LaneContacts&);
void ellipsoid_capsule_lane(const EllipsoidCapsuleRecord&, const ShapeContainer*, LaneContacts&);
void ellipsoid_cuboid_lane(const EllipsoidCuboidRecord&, const ShapeContainer*, LaneContacts&);
void ellipsoid_cylinder_lane(const EllipsoidCylinderRecord&, const ShapeContainer*, LaneContacts&);
void ellipsoid_hull_lane(const EllipsoidHullRecord&, const ShapeContainer*, LaneContacts&);
void ellipsoid_triangle_lane(const EllipsoidTriangleRecord&, const ShapeContainer*, LaneContacts&);
void height_field_ellipsoid_lane(const HeightFieldEllipsoidRecord&, const ShapeContainer*,
                                 LaneContacts&);

// The four cap-rim points (x, z) of a cylinder of radius rho for a contact
// normal whose axis component is n_y: (+rho, 0), (-rho, 0), (0, +rho),
// (0, -rho), except that the one in the quadrant of the reference point w
// slides to w's own (x, z) as the normal leaves the axis (fully beyond about
// 0.8 degrees).
std::array<Eigen::Vector2f, 4> cylinder_cap_rim_points(float rho, float n_y, float w_x, float w_z);

// depth_search() in shape B's frame: A is posed in B's frame by M (A's axes
// as columns) and T (A's origin). Stops once the overlap is below -margin.
template <class SupB, class SupA>
DepthSearchResult overlap_search(const SupB& b, const SupA& a, const Mat3f& M, const Vec3f& T,
                                 const Vec3f& d0, float margin, float tolerance, bool relax) {
  DepthSearchSettings s;
  s.min_depth = -margin;
  s.convergence = tolerance;
  s.max_iterations = 25;
  s.push = relax;
  return depth_search(b, a, M, T, d0, s);
}

// The direction from B's origin to A's (B's frame), or +y when they coincide.
inline Vec3f start_direction(const Vec3f& T, float min_length) {
  const float l = T.norm();
  return l > min_length ? Vec3f(T / l) : Vec3f(0.0f, 1.0f, 0.0f);
}

}  // namespace phys_collision
