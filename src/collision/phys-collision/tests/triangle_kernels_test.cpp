// Convex shapes against one triangle: resting contacts against analytic
// truths, one-sidedness of the first-list testers and the sunk (deep) case of
// the height-field testers.

#include <gtest/gtest.h>

#include <vector>

#include "collision/phys-collision/testing/hulls.h"
#include "collision/phys-collision/tests/test_support.h"
#include "collision/phys-collision/triangle_kernels.h"

namespace phys_collision {
namespace {

using testing::axis_angle;

// A large triangle in the plane y = 0 whose front faces +y (as a height-field
// cell's does), and the same one in z = `z` facing +z.
TriangleParams ground(bool flipped = false) {
  TriangleParams t{Vec3f(-10, 0, -10), Vec3f(20, 0, -10), Vec3f(-10, 0, 20)};
  if (flipped) std::swap(t.b, t.c);
  return t;
}
// A height-field cell triangle: (V00, V01, V10) of the unit cell.
TriangleParams cell() {
  return {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 0, 1)};
}

struct Contacts {
  std::vector<Vec3f> points;
  std::vector<float> depths;
  std::vector<std::uint32_t> ids;
  Vec3f normal;
};
Contacts valid(const LaneContacts& c) {
  Contacts r{{}, {}, {}, c.normal};
  for (int s = 0; s < 4; ++s) {
    if (c.written[s] && c.valid[s]) {
      r.points.push_back(c.point[s]);
      r.depths.push_back(c.depth[s]);
      r.ids.push_back(c.feature_id[s]);
    }
  }
  return r;
}
bool has_point(const Contacts& c, const Vec3f& p, float tol = 1e-4f) {
  for (const Vec3f& q : c.points) {
    if ((q - p).norm() < tol) return true;
  }
  return false;
}

// The sphere and capsule records hold the triangle's owner relative to the
// round shape's centre.
template <class Rec>
Rec round_record(const TriangleParams& tri, const Vec3f& centre, const Quatf& q, float margin) {
  Rec r;
  r.b = tri;
  r.translation = -centre;
  r.margin = margin;
  if constexpr (Rec::ShapeA::kOriented) r.rotation_a = q;
  return r;
}

TEST(TriangleSphere, RestingAboveACellTouchesItsFace) {
  auto r =
      round_record<SphereTriangleRecord>(cell(), Vec3f(0.3f, 0.3f, 0.2f), Quatf::Identity(), 0.0f);
  r.a.radius = 0.5f;
  for (bool hf : {false, true}) {
    LaneContacts out;
    sphere_triangle(r, hf, out);
    const Contacts c = valid(out);
    ASSERT_EQ(c.points.size(), 1u);
    EXPECT_NEAR(c.depths[0], 0.2f, 1e-6f);
    EXPECT_LT((c.normal - Vec3f(0, 1, 0)).norm(), 1e-6f);
    EXPECT_LT((c.points[0] - Vec3f(0, -0.3f, 0)).norm(), 1e-6f);
    EXPECT_EQ(c.ids[0], kTriangleFace);
  }
}

TEST(TriangleSphere, EdgeVertexAndBehind) {
  // Over the edge BC (x + z = 1) from outside the cell.
  auto r =
      round_record<SphereTriangleRecord>(cell(), Vec3f(0.7f, 0.1f, 0.7f), Quatf::Identity(), 0.0f);
  r.a.radius = 0.5f;
  LaneContacts out;
  sphere_triangle(r, false, out);
  EXPECT_EQ(out.feature_id[0], kTriangleEdgeBC);
  EXPECT_LT((out.normal - Vec3f(0.2f, 0.1f, 0.2f).normalized()).norm(), 1e-5f);
  // Exactly level with vertex A along both edges: d1 = 0 is not vertex A's region.
  EXPECT_EQ(triangle_closest_point(Vec3f(0, 1, 0), cell().a, cell().b, cell().c).feature,
            kTriangleFace);
  EXPECT_EQ(triangle_closest_point(Vec3f(-1, 1, -1), cell().a, cell().b, cell().c).feature,
            kTriangleVertexA);
  // Behind a first-list triangle: nothing; the height field calls it sunk.
  auto behind =
      round_record<SphereTriangleRecord>(cell(), Vec3f(0.2f, -0.3f, 0.2f), Quatf::Identity(), 0.0f);
  behind.a.radius = 0.5f;
  LaneContacts first, hf;
  sphere_triangle(behind, false, first);
  sphere_triangle(behind, true, hf);
  EXPECT_FALSE(first.valid[0]);
  EXPECT_TRUE(hf.valid[0]);
  EXPECT_EQ(hf.feature_id[0], kSunkFeatureId);
}

TEST(TriangleSphere, HeightFieldSunkAndLowOutside) {
  // The centre exactly on the surface inside the cell: deep, valid whatever the margin.
  auto r =
      round_record<SphereTriangleRecord>(cell(), Vec3f(0.2f, 0.0f, 0.2f), Quatf::Identity(), -5.0f);
  r.a.radius = 0.5f;
  LaneContacts out;
  sphere_triangle(r, true, out);
  ASSERT_TRUE(out.valid[0]);
  EXPECT_EQ(out.feature_id[0], kSunkFeatureId);
  EXPECT_FLOAT_EQ(out.depth[0], 0.5f);
  EXPECT_LT((out.point[0] - Vec3f(0, -1.0f, 0)).norm(), 1e-6f);
  // Below the plane but outside the cell: r - distance, point 2r below.
  auto low = round_record<SphereTriangleRecord>(cell(), Vec3f(-0.1f, -0.05f, 0.5f),
                                                Quatf::Identity(), 0.0f);
  low.a.radius = 0.5f;
  LaneContacts o2;
  sphere_triangle(low, true, o2);
  EXPECT_NEAR(o2.depth[0], 0.5f - std::sqrt(0.01f + 0.0025f), 1e-6f);
  EXPECT_LT((o2.point[0] - Vec3f(0, -1.0f, 0)).norm(), 1e-6f);
  EXPECT_EQ(o2.feature_id[0], kTriangleEdgeCA);
}

TEST(TriangleCapsule, LyingFlatGivesTheSegmentEndsOverTheTriangle) {
  const Quatf along_x = axis_angle(Vec3f::UnitZ(), -1.5707963f);
  auto r = round_record<CapsuleTriangleRecord>(cell(), Vec3f(0.3f, 0.08f, 0.3f), along_x, 0.0f);
  r.a = {0.2f, 0.1f};
  for (bool hf : {false, true}) {
    LaneContacts out;
    capsule_triangle(r, hf, out);
    const Contacts c = valid(out);
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_LT((c.normal - Vec3f(0, 1, 0)).norm(), 1e-5f);
    EXPECT_TRUE(has_point(c, Vec3f(-0.2f, -0.08f, 0)));
    EXPECT_TRUE(has_point(c, Vec3f(0.2f, -0.08f, 0)));
    for (float d : c.depths) EXPECT_NEAR(d, 0.02f, 1e-5f);
    EXPECT_EQ(c.ids[0] & 0x7fffu,
              c.points[0].x() > 0.0f ? 1u : 0u);  // ordered along the axis (+x)
    EXPECT_EQ(c.ids[0] & 0x8000u, 0x8000u);       // the face normal
  }
}

TEST(TriangleCapsule, UprightAcrossAnEdgeBehindAndSunk) {
  auto up = round_record<CapsuleTriangleRecord>(cell(), Vec3f(0.3f, 0.25f, 0.3f), Quatf::Identity(),
                                                0.0f);
  up.a = {0.2f, 0.1f};
  LaneContacts out;
  capsule_triangle(up, false, out);
  Contacts c = valid(out);
  ASSERT_EQ(c.points.size(), 1u);  // the normal runs along the axis
  EXPECT_NEAR(c.depths[0], 0.05f, 1e-5f);
  // Lying parallel to the edge CA (x = 0), just outside it: the edge carries both contacts.
  const Quatf along_z = axis_angle(Vec3f::UnitX(), 1.5707963f);
  auto edge =
      round_record<CapsuleTriangleRecord>(cell(), Vec3f(-0.05f, 0.05f, 0.5f), along_z, 0.0f);
  edge.a = {0.2f, 0.1f};
  LaneContacts oe;
  capsule_triangle(edge, false, oe);
  c = valid(oe);
  ASSERT_EQ(c.points.size(), 2u);
  EXPECT_TRUE(has_point(c, Vec3f(0.05f, -0.05f, -0.2f)));
  EXPECT_TRUE(has_point(c, Vec3f(0.05f, -0.05f, 0.2f)));
  // Behind a first-list triangle: nothing.
  auto behind =
      round_record<CapsuleTriangleRecord>(cell(), Vec3f(0.3f, -0.15f, 0.3f), along_z, 0.0f);
  behind.a = {0.2f, 0.1f};
  LaneContacts ob;
  capsule_triangle(behind, false, ob);
  EXPECT_TRUE(valid(ob).points.empty());
  // Sunk into a height-field cell: one contact of depth r (lying flat), id 256.
  LaneContacts os;
  capsule_triangle(behind, true, os);
  c = valid(os);
  ASSERT_EQ(c.points.size(), 1u);
  EXPECT_EQ(c.ids[0], kSunkFeatureId);
  EXPECT_NEAR(c.depths[0], 0.1f, 1e-6f);
  // Below the surface outside the cell: left to the neighbouring cell.
  auto outside = round_record<CapsuleTriangleRecord>(cell(), Vec3f(-0.3f, -0.1f, 0.3f),
                                                     Quatf::Identity(), 0.0f);
  outside.a = {0.2f, 0.1f};
  LaneContacts oo;
  capsule_triangle(outside, true, oo);
  EXPECT_TRUE(valid(oo).points.empty());
}

CuboidTriangleRecord cube_on(const TriangleParams& tri, const Vec3f& centre, const Quatf& q) {
  CuboidTriangleRecord r;
  r.a.half_extents = Vec3f(0.5f, 0.5f, 0.5f);
  r.b = tri;
  r.rotation_a = q;
  r.translation = -centre;
  return r;
}

TEST(TriangleCuboid, CubeRestingOnALargeTriangle) {
  // The unit cube over a triangle 0.45 below its centre.
  const auto r = cube_on(ground(), Vec3f(0, 0.45f, 0), Quatf::Identity());
  for (bool hf : {false, true}) {
    LaneContacts out;
    cuboid_triangle(r, hf, out);
    const Contacts c = valid(out);
    ASSERT_EQ(c.points.size(), 4u);
    EXPECT_LT((c.normal - Vec3f(0, 1, 0)).norm(), 1e-6f);
    for (float sx : {-0.5f, 0.5f}) {
      for (float sz : {-0.5f, 0.5f}) EXPECT_TRUE(has_point(c, Vec3f(sx, -0.45f, sz)));
    }
    for (float d : c.depths) EXPECT_NEAR(d, 0.05f, 1e-5f);
  }
  // Facing away: the first list ignores it; for the height field the centre
  // lies behind the plane and inside the triangle: the sunk contact.
  const auto back = cube_on(ground(true), Vec3f(0, 0.45f, 0), Quatf::Identity());
  LaneContacts first, hf;
  cuboid_triangle(back, false, first);
  cuboid_triangle(back, true, hf);
  EXPECT_TRUE(valid(first).points.empty());
  ASSERT_EQ(valid(hf).points.size(), 1u);
  EXPECT_EQ(hf.feature_id[0], kSunkFeatureId);
}

TEST(TriangleCuboid, PartlyOverTheTriangleCornerAndSunk) {
  // The cube's bottom face half over the cell's edge CA (x = 0).
  const TriangleParams big{Vec3f(0, 0, -5), Vec3f(5, 0, -5), Vec3f(0, 0, 5)};
  const auto half = cube_on(big, Vec3f(0, 0.45f, 0), Quatf::Identity());
  LaneContacts out;
  cuboid_triangle(half, false, out);
  Contacts c = valid(out);
  ASSERT_EQ(c.points.size(), 4u);
  EXPECT_TRUE(has_point(c, Vec3f(0.5f, -0.45f, 0.5f)));
  EXPECT_TRUE(has_point(c, Vec3f(0.0f, -0.45f, 0.5f)));  // the edge's clip points
  EXPECT_TRUE(has_point(c, Vec3f(0.0f, -0.45f, -0.5f)));
  // Balanced on a corner: one contact at the lowest corner.
  const Quatf corner = Quatf::FromTwoVectors(Vec3f(-1, -1, -1).normalized(), Vec3f(0, -1, 0));
  const float reach = std::sqrt(0.75f);
  const auto tip = cube_on(ground(), Vec3f(0, reach - 0.01f, 0), corner);
  LaneContacts ot;
  cuboid_triangle(tip, false, ot);
  c = valid(ot);
  ASSERT_EQ(c.points.size(), 1u);
  EXPECT_NEAR(c.depths[0], 0.01f, 1e-4f);
  // Height field, centre exactly on the plane inside the triangle.
  const auto sunk = cube_on(ground(), Vec3f::Zero(), Quatf::Identity());
  LaneContacts os;
  cuboid_triangle(sunk, true, os);
  c = valid(os);
  ASSERT_EQ(c.points.size(), 1u);
  EXPECT_FLOAT_EQ(c.depths[0], 0.5f);
  EXPECT_LT((c.points[0] - Vec3f(0, -1, 0)).norm(), 1e-6f);
  EXPECT_EQ(c.ids[0], kSunkFeatureId);
}

TriangleCylinderRecord cylinder_on(const TriangleParams& tri, const Vec3f& centre, const Quatf& q) {
  TriangleCylinderRecord r;
  r.a = tri;
  r.b = {0.5f, 0.3f};
  r.rotation_b = q;
  r.translation = centre;
  return r;
}

TEST(TriangleCylinder, UprightUpsideDownAndLying) {
  for (const Quatf& q : {Quatf::Identity(), axis_angle(Vec3f::UnitX(), 3.14159265f)}) {
    for (bool hf : {false, true}) {
      LaneContacts out;
      triangle_cylinder(cylinder_on(ground(), Vec3f(0, 0.49f, 0), q), hf, out);
      const Contacts c = valid(out);
      ASSERT_EQ(c.points.size(), 4u);
      EXPECT_LT((c.normal - Vec3f(0, -1, 0)).norm(), 1e-5f);
      for (const Vec3f& p :
           {Vec3f(0.3f, 0, 0), Vec3f(-0.3f, 0, 0), Vec3f(0, 0, 0.3f), Vec3f(0, 0, -0.3f)}) {
        EXPECT_TRUE(has_point(c, p));
      }
      for (float d : c.depths) EXPECT_NEAR(d, 0.01f, 1e-5f);
    }
  }
  // On its side, axis along x: the side line's ends.
  LaneContacts out;
  triangle_cylinder(
      cylinder_on(ground(), Vec3f(0, 0.29f, 0), axis_angle(Vec3f::UnitZ(), 1.5707963f)), false,
      out);
  const Contacts c = valid(out);
  ASSERT_EQ(c.points.size(), 2u);
  EXPECT_TRUE(has_point(c, Vec3f(0.5f, 0, 0), 1e-3f));
  EXPECT_TRUE(has_point(c, Vec3f(-0.5f, 0, 0), 1e-3f));
  for (float d : c.depths) EXPECT_NEAR(d, 0.01f, 1e-4f);
}

TEST(TriangleCylinder, SmallTriangleBehindAndSunk) {
  // A triangle smaller than the cap: its vertices inside the disc and the
  // edge entries and exits are the candidates.
  const TriangleParams small{Vec3f(-0.1f, 0, -0.1f), Vec3f(0.2f, 0, -0.1f), Vec3f(-0.1f, 0, 0.2f)};
  LaneContacts out;
  triangle_cylinder(cylinder_on(small, Vec3f(0, 0.49f, 0), Quatf::Identity()), false, out);
  Contacts c = valid(out);
  ASSERT_EQ(c.points.size(), 3u);
  for (const Vec3f& v : {small.a, small.b, small.c}) EXPECT_TRUE(has_point(c, v));
  // The centre behind a first-list triangle, inside its prism: nothing.
  LaneContacts ob;
  triangle_cylinder(cylinder_on(ground(), Vec3f(0, -0.3f, 0), Quatf::Identity()), false, ob);
  EXPECT_TRUE(valid(ob).points.empty());
  // Sunk into a height-field cell: one contact of depth h, id 256.
  LaneContacts os;
  triangle_cylinder(cylinder_on(cell(), Vec3f(0.3f, 0.0f, 0.3f), Quatf::Identity()), true, os);
  c = valid(os);
  ASSERT_EQ(c.points.size(), 1u);
  EXPECT_FLOAT_EQ(c.depths[0], 0.5f);
  EXPECT_EQ(c.ids[0], kSunkFeatureId);
}

TriangleHullRecord hull_on(const TriangleParams& tri, ShapeHandle hull, const Vec3f& centre,
                           const Quatf& q = Quatf::Identity()) {
  TriangleHullRecord r;
  r.a = tri;
  r.b.hull = hull;
  r.rotation_b = q;
  r.translation = centre;
  return r;
}

TEST(TriangleHull, CubeHullRestingOnATriangle) {
  const auto& hulls = testing::hulls();
  for (bool hf : {false, true}) {
    LaneContacts out;
    triangle_hull(hull_on(ground(), hulls.unit_cube, Vec3f(0, 0.49f, 0)), &hulls.container, hf, 2,
                  out);
    const Contacts c = valid(out);
    ASSERT_EQ(c.points.size(), 4u);
    EXPECT_LT((c.normal - Vec3f(0, -1, 0)).norm(), 1e-5f);
    for (float sx : {-0.5f, 0.5f}) {
      for (float sz : {-0.5f, 0.5f}) EXPECT_TRUE(has_point(c, Vec3f(sx, 0, sz)));
    }
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(c.depths[k], 0.01f, 1e-5f);
      EXPECT_EQ(c.ids[k], 8u);  // hull vertices carry 6 + lane
    }
  }
  // A triangle inside the hull's face: its own corners (ids 0, 2, 4).
  const TriangleParams small{Vec3f(-0.1f, 0, -0.1f), Vec3f(0.2f, 0, -0.1f), Vec3f(-0.1f, 0, 0.2f)};
  LaneContacts os;
  triangle_hull(hull_on(small, hulls.unit_cube, Vec3f(0, 0.49f, 0)), &hulls.container, false, 0,
                os);
  const Contacts c = valid(os);
  ASSERT_EQ(c.points.size(), 3u);
  for (const Vec3f& v : {small.a, small.b, small.c}) EXPECT_TRUE(has_point(c, v));
  std::vector<std::uint32_t> ids = c.ids;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 2, 4}));
}

TEST(TriangleHull, BehindAndSunk) {
  const auto& hulls = testing::hulls();
  // The hull's origin behind a first-list triangle, over it: nothing.
  LaneContacts ob;
  triangle_hull(hull_on(ground(), hulls.unit_cube, Vec3f(0, -0.2f, 0)), &hulls.container, false, 0,
                ob);
  EXPECT_TRUE(valid(ob).points.empty());
  // Sunk into a height-field cell: one contact along the normal, depth = lift.
  LaneContacts os;
  triangle_hull(hull_on(ground(), hulls.unit_cube, Vec3f(0, -0.2f, 0)), &hulls.container, true, 0,
                os);
  const Contacts c = valid(os);
  ASSERT_EQ(c.points.size(), 1u);
  EXPECT_EQ(c.ids[0], kSunkFeatureId);
  EXPECT_NEAR(c.depths[0], 0.5f, 1e-6f);
  EXPECT_LT((c.normal - Vec3f(0, -1, 0)).norm(), 1e-6f);
  EXPECT_THROW(triangle_hull(hull_on(ground(), 0x1ffffffffull, Vec3f::Zero()), &hulls.container,
                             false, 0, os),
               kavel_utils::Fatal);
}

}  // namespace
}  // namespace phys_collision
