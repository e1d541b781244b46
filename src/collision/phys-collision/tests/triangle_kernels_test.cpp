// Round shapes against one triangle: resting contacts against analytic
// truths, one-sidedness of the first-list testers and the sunk (deep) case of
// the height-field testers.

#include <gtest/gtest.h>

#include <vector>

#include "collision/phys-collision/testing/hulls.h"
#include "collision/phys-collision/tests/test_support.h"
#include "collision/phys-collision/tests/triangle_test_support.h"
#include "collision/phys-collision/triangle_kernels.h"

namespace phys_collision {
namespace {

using testing::axis_angle;
using testing::cell;
using testing::Contacts;
using testing::ground;
using testing::has_point;
using testing::round_record;
using testing::valid;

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

}  // namespace
}  // namespace phys_collision
