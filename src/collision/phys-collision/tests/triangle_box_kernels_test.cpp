// Cuboids, cylinders and hulls against one triangle: resting contacts against
// analytic truths, one-sidedness of the first-list testers and the sunk (deep)
// case of the height-field testers.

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
  const Quatf corner = testing::rotation_between(Vec3f(-1, -1, -1).normalized(), Vec3f(0, -1, 0));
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
