// Ellipsoid against every convex kind but the plane: one adapter around the
// overlap search. Shape A is posed in B's frame, the search finds the
// smallest overlap and its direction, and the result becomes one contact
// (slot 0, id 0) on A's surface. Present when depth >= -margin (inclusive).

#include "collision/phys-collision/hull_faces.h"
#include "collision/phys-collision/narrow_kernels.h"

namespace phys_collision {

namespace {

// `b_origin` is the origin of B's support frame in B's shape frame (a hull's
// origin offset; zero otherwise).
template <class Rec, class SupA, class SupB>
void ellipsoid_adapter(const Rec& r, const SupA& sa, const SupB& sb, const Vec3f& b_origin,
                       LaneContacts& out) {
  const Mat3f Ra = rotation_matrix(r.rot_a()), Rb = rotation_matrix(r.rot_b());
  const Mat3f M = Rb.transpose() * Ra;
  const Vec3f T = -(Rb.transpose() * r.translation) - b_origin;
  const DepthSearchResult res =
      overlap_search(sb, sa, M, T, start_direction(T + b_origin, 1e-8f), r.margin, 1e-5f, true);
  const Vec3f n = Rb * res.normal;
  out.normal = n;
  out.set(0, Rb * (res.witness_a + b_origin) + r.translation - n * res.depth, res.depth, 0,
          -r.margin <= res.depth);
}

EllipsoidSupport ellipsoid(const EllipsoidParams& p) {
  return {p.semi_axes};
}
TriangleSupport triangle(const TriangleParams& p) {
  return {p.a, p.b, p.c};
}

}  // namespace

void sphere_ellipsoid_lane(const SphereEllipsoidRecord& r, const ShapeContainer*,
                           LaneContacts& out) {
  ellipsoid_adapter(r, SphereSupport{r.a.radius}, ellipsoid(r.b), Vec3f::Zero(), out);
}
void ellipsoid_ellipsoid_lane(const EllipsoidEllipsoidRecord& r, const ShapeContainer*,
                              LaneContacts& out) {
  ellipsoid_adapter(r, ellipsoid(r.a), ellipsoid(r.b), Vec3f::Zero(), out);
}
void ellipsoid_capsule_lane(const EllipsoidCapsuleRecord& r, const ShapeContainer*,
                            LaneContacts& out) {
  ellipsoid_adapter(r, ellipsoid(r.a), CapsuleSupport{r.b.half_height, r.b.radius}, Vec3f::Zero(),
                    out);
}
void ellipsoid_cuboid_lane(const EllipsoidCuboidRecord& r, const ShapeContainer*,
                           LaneContacts& out) {
  ellipsoid_adapter(r, ellipsoid(r.a), CuboidSupport{r.b.half_extents}, Vec3f::Zero(), out);
}
void ellipsoid_cylinder_lane(const EllipsoidCylinderRecord& r, const ShapeContainer*,
                             LaneContacts& out) {
  ellipsoid_adapter(r, ellipsoid(r.a), CylinderSupport{r.b.half_height, r.b.radius}, Vec3f::Zero(),
                    out);
}
void ellipsoid_hull_lane(const EllipsoidHullRecord& r, const ShapeContainer* container,
                         LaneContacts& out) {
  const ConvexHullWide& hull = lookup_hull(container, r.b.hull, "hull must exist");
  ellipsoid_adapter(r, ellipsoid(r.a), HullSupport{&hull}, hull_offset(hull), out);
}
void ellipsoid_triangle_lane(const EllipsoidTriangleRecord& r, const ShapeContainer*,
                             LaneContacts& out) {
  ellipsoid_adapter(r, ellipsoid(r.a), triangle(r.b), Vec3f::Zero(), out);
}
void height_field_ellipsoid_lane(const HeightFieldEllipsoidRecord& r, const ShapeContainer*,
                                 LaneContacts& out) {
  ellipsoid_adapter(r, ellipsoid(r.a), triangle(r.b), Vec3f::Zero(), out);
}

}  // namespace phys_collision
