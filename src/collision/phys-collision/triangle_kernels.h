#pragma once
// Testers of a convex shape against one triangle, per pair (one lane).
//
// Triangles come from a shape that holds them (a height field, or a mesh)
// and are given in that owner's local frame. They are one-sided: the front
// normal N = unit((C - A) x (B - A)) points to the side that pushes (out of
// the terrain for height-field cells). Each tester has two variants:
//
// - the first triangle lists (`height_field` false) ignore shapes behind the
//   triangle and contacts whose normal opposes its front;
// - the height-field lists (`height_field` true) treat a shape whose centre
//   has sunk to (or below) the surface over the triangle as deep: one
//   contact along the triangle's normal with a fixed recovery depth and
//   feature id 256, valid whatever the margin; a shape whose centre is
//   below the surface outside the triangle gets nothing from it (a
//   neighbouring cell handles it).
//
// Conventions as every tester: shape A is the list's first shape, the normal
// points from B towards A, points are relative to A's centre in world axes.
// Where the triangle is B (sphere, capsule, cuboid) the points lie on the
// triangle's plane; where it is A (cylinder, hull) they lie on the triangle.

#include "collision/phys-collision/pair_task.h"

namespace phys_collision {

using SphereTriangleRecord = ListRecord<PairList::SphereTriangle>;
using CapsuleTriangleRecord = ListRecord<PairList::CapsuleTriangle>;
using CuboidTriangleRecord = ListRecord<PairList::CuboidTriangle>;
using TriangleCylinderRecord = ListRecord<PairList::TriangleCylinder>;
using TriangleHullRecord = ListRecord<PairList::TriangleHull>;

// Closest feature codes of triangle_closest_point.
enum : std::uint32_t {
  kTriangleFace = 0,
  kTriangleVertexA = 1,
  kTriangleVertexB = 2,
  kTriangleVertexC = 3,
  kTriangleEdgeAB = 4,
  kTriangleEdgeBC = 5,
  kTriangleEdgeCA = 6,
};
inline constexpr std::uint32_t kSunkFeatureId = 256;

struct TriangleClosestPoint {
  Vec3f point;
  float distance_squared;
  std::uint32_t feature;
};
TriangleClosestPoint triangle_closest_point(const Vec3f& p, const Vec3f& a, const Vec3f& b,
                                            const Vec3f& c);

// The triangle's extent along a capsule-edge direction (see the capsule tester).
struct CapsuleEdgeAxis {
  Vec3f normal;
  float overlap;
  float s;  // capsule parameter
  float tau, tau_lo, tau_hi;
  Vec3f u;  // unit edge direction
};
CapsuleEdgeAxis capsule_triangle_edge_axis(const Vec3f& a, const Vec3f& b, const Vec3f& c,
                                           const Vec3f& face_normal, const Vec3f& edge_start,
                                           const Vec3f& edge, const Vec3f& centre,
                                           const Vec3f& axis, float half_height);

// One contact (slot 0), the closest triangle point.
void sphere_triangle(const SphereTriangleRecord& r, bool height_field, LaneContacts& out);
// Up to two contacts (slots 0, 1) along the capsule's axis.
void capsule_triangle(const CapsuleTriangleRecord& r, bool height_field, LaneContacts& out);
// Up to four contacts: the cuboid's face against the triangle.
void cuboid_triangle(const CuboidTriangleRecord& r, bool height_field, LaneContacts& out);
// Up to four contacts: the cylinder's cap, side or side segment against the triangle.
void triangle_cylinder(const TriangleCylinderRecord& r, bool height_field, LaneContacts& out);
// Up to four contacts: the triangle clipped against the hull's best face.
// `lane` (0-3) labels the hull-vertex contacts (feature id 6 + lane).
void triangle_hull(const TriangleHullRecord& r, const ShapeContainer* container, bool height_field,
                   int lane, LaneContacts& out);

// The lane functions of the task table.
template <bool kHeightField>
void sphere_triangle_lane(const SphereTriangleRecord& r, const ShapeContainer*, LaneContacts& o) {
  sphere_triangle(r, kHeightField, o);
}
template <bool kHeightField>
void capsule_triangle_lane(const CapsuleTriangleRecord& r, const ShapeContainer*, LaneContacts& o) {
  capsule_triangle(r, kHeightField, o);
}
template <bool kHeightField>
void cuboid_triangle_lane(const CuboidTriangleRecord& r, const ShapeContainer*, LaneContacts& o) {
  cuboid_triangle(r, kHeightField, o);
}
template <bool kHeightField>
void triangle_cylinder_lane(const TriangleCylinderRecord& r, const ShapeContainer*,
                            LaneContacts& o) {
  triangle_cylinder(r, kHeightField, o);
}
template <bool kHeightField>
void triangle_hull_tester(const PairGroupInputs<TriangleHullRecord>& in, ContactManifoldWide& out) {
  for (int lane = 0; lane < in.lane_count; ++lane) {
    LaneContacts c;
    triangle_hull(in.lanes[lane], in.container, kHeightField, lane, c);
    for (int s = 0; s < 4; ++s) {
      if (c.written[s])
        out.set_contact(s, lane, c.point[s], c.depth[s], c.feature_id[s], c.valid[s]);
    }
    out.set_normal(lane, c.normal);
  }
}

}  // namespace phys_collision
