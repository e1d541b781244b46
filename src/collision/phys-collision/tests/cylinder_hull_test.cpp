// Cylinder, hull and plane testers against analytic resting configurations.

#include <gtest/gtest.h>

#include "collision/phys-collision/testing/hulls.h"
#include "collision/phys-collision/tests/test_support.h"

namespace phys_collision {
namespace {

using testing::axis_angle;
using testing::collide;
using testing::hulls;

const Quatf kId = Quatf::Identity();
const ShapeContainer* const kC = &hulls().container;

TEST(HullHull, StackedCubesGiveTheFourOverlapCorners) {
  const PairShape cube = PairShape::convex_hull(hulls().unit_cube);
  const ContactManifold m = collide(cube, cube, Vec3f::Zero(), kId, Vec3f(0, 0.99f, 0), kId, 0, kC);
  ASSERT_EQ(m.count, 4u);
  EXPECT_LT((m.normal - Vec3f(0, -1, 0)).norm(), 1e-4f);
  for (std::uint64_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.contacts[k].depth, 0.01f, 1e-4f);
    EXPECT_NEAR(std::abs(m.contacts[k].point.x()), 0.5f, 1e-4f);
    EXPECT_NEAR(std::abs(m.contacts[k].point.z()), 0.5f, 1e-4f);
  }
  // Apart by exactly the margin: no contact.
  EXPECT_EQ(collide(cube, cube, Vec3f::Zero(), kId, Vec3f(0, 1.1f, 0), kId, 0.05f, kC).count, 0u);
}

TEST(CylinderCylinder, CoaxialStackGivesFourRimContacts) {
  const PairShape cyl = PairShape::cylinder(0.5f, 0.3f);
  const ContactManifold m = collide(cyl, cyl, Vec3f::Zero(), kId, Vec3f(0, 0.98f, 0), kId, 0);
  ASSERT_EQ(m.count, 4u);
  EXPECT_LT((m.normal - Vec3f(0, -1, 0)).norm(), 1e-4f);
  for (std::uint64_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.contacts[k].depth, 0.02f, 1e-4f);
    EXPECT_NEAR(m.contacts[k].point.head<1>().norm() + std::abs(m.contacts[k].point.z()), 0.3f,
                1e-4f);
  }
}

TEST(CylinderCylinder, SideBySideTwoCrossedOne) {
  const PairShape cyl = PairShape::cylinder(0.5f, 0.3f);
  EXPECT_EQ(collide(cyl, cyl, Vec3f::Zero(), kId, Vec3f(0.59f, 0, 0), kId, 0).count, 2u);
  const Quatf lying = axis_angle(Vec3f::UnitX(), 1.5707964f);
  const Quatf lying2 = axis_angle(Vec3f::UnitZ(), 1.5707964f);
  EXPECT_EQ(collide(cyl, cyl, Vec3f::Zero(), lying, Vec3f(0, 0.59f, 0), lying2, 0).count, 1u);
}

TEST(CylinderHull, UprightGivesFourRimContactsLyingTwo) {
  const PairShape slab = PairShape::convex_hull(hulls().big_slab);
  const PairShape cyl = PairShape::cylinder(0.5f, 0.3f);
  ContactManifold m = collide(cyl, slab, Vec3f(0, 0.99f, 0), kId, Vec3f::Zero(), kId, 0, kC);
  ASSERT_EQ(m.count, 4u);
  for (std::uint64_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.contacts[k].depth, 0.01f, 1e-4f);
    EXPECT_LT(m.contacts[k].feature_id, 4u);
    const Vec3f p = m.contacts[k].point;
    EXPECT_NEAR(std::abs(p.x()) + std::abs(p.z()), 0.3f, 1e-4f);
  }
  const Quatf lying = axis_angle(Vec3f::UnitX(), 1.5707964f);
  m = collide(cyl, slab, Vec3f(0, 0.79f, 0), lying, Vec3f::Zero(), kId, 0, kC);
  ASSERT_EQ(m.count, 2u);
  for (std::uint64_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(m.contacts[k].depth, 0.01f, 1e-4f);
    EXPECT_NEAR(std::abs(m.contacts[k].point.z()), 0.5f, 1e-4f);
  }
}

TEST(CylinderHull, SideContactsRespectTheMargin) {
  // Tilted 40 degrees from lying flat: the far end is well above the margin.
  const PairShape slab = PairShape::convex_hull(hulls().big_slab);
  const PairShape cyl = PairShape::cylinder(0.5f, 0.3f);
  const Quatf tilted = axis_angle(Vec3f::UnitX(), 1.5707964f - 0.6981317f);
  const float y = 0.5f + 0.3f * std::cos(0.6981317f) + 0.5f * std::sin(0.6981317f) - 0.01f;
  const ContactManifold m =
      collide(cyl, slab, Vec3f(0, y, 0), tilted, Vec3f::Zero(), kId, 0.02f, kC);
  ASSERT_GE(m.count, 1u);
  for (std::uint64_t k = 0; k < m.count; ++k) EXPECT_GE(m.contacts[k].depth, -0.02f);
}

TEST(CuboidCylinder, CubeOnALargerCapGivesItsCorners) {
  const PairShape cyl = PairShape::cylinder(0.5f, 1.0f);
  const PairShape cube = PairShape::cuboid(Vec3f(0.2f, 0.2f, 0.2f));
  const ContactManifold m = collide(cube, cyl, Vec3f(0, 0.69f, 0), kId, Vec3f::Zero(), kId, 0);
  ASSERT_EQ(m.count, 4u);
  for (std::uint64_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.contacts[k].depth, 0.01f, 1e-4f);
    EXPECT_GE(m.contacts[k].feature_id, 4u);
    EXPECT_LE(m.contacts[k].feature_id, 7u);
  }
}

TEST(SphereCylinder, InsideOnTheAxisAndAtTheMargin) {
  const PairShape cyl = PairShape::cylinder(1.0f, 0.5f);
  const PairShape ball = PairShape::sphere(0.25f);
  ContactManifold m = collide(ball, cyl, Vec3f::Zero(), kId, Vec3f::Zero(), kId, 0);
  ASSERT_EQ(m.count, 1u);
  EXPECT_LT((m.normal - Vec3f(1, 0, 0)).norm(), 1e-6f);
  EXPECT_NEAR(m.contacts[0].depth, 0.75f, 1e-6f);
  m = collide(ball, cyl, Vec3f(0.875f, 0, 0), kId, Vec3f::Zero(), kId, 0.125f);
  ASSERT_EQ(m.count, 1u);
  EXPECT_EQ(m.contacts[0].depth, -0.125f);
  EXPECT_EQ(collide(ball, cyl, Vec3f(0.88f, 0, 0), kId, Vec3f::Zero(), kId, 0.125f).count, 0u);
}

TEST(CapsuleCylinder, ParallelTwoAcrossOneUprightOne) {
  const PairShape cyl = PairShape::cylinder(0.5f, 0.3f);
  const PairShape cap = PairShape::capsule(0.3f, 0.1f);
  EXPECT_EQ(collide(cap, cyl, Vec3f(0.39f, 0.1f, 0), kId, Vec3f::Zero(), kId, 0).count, 2u);
  const Quatf across = axis_angle(Vec3f::UnitZ(), 1.5707964f);
  EXPECT_EQ(collide(cap, cyl, Vec3f(0, 0, 0.39f), across, Vec3f::Zero(), kId, 0).count, 1u);
  const ContactManifold m = collide(cap, cyl, Vec3f(0, 0.89f, 0), kId, Vec3f::Zero(), kId, 0);
  ASSERT_EQ(m.count, 1u);
  EXPECT_NEAR(m.contacts[0].depth, 0.01f, 1e-5f);
}

TEST(CylinderPlane, UprightTiltedAndLying) {
  const PairShape cyl = PairShape::cylinder(0.5f, 0.3f);
  const PairShape plane = PairShape::plane();
  ContactManifold m = collide(cyl, plane, Vec3f(0, 0.49f, 0), kId, Vec3f::Zero(), kId, 0);
  ASSERT_EQ(m.count, 1u);
  EXPECT_EQ(m.contacts[0].feature_id, 1u);
  EXPECT_NEAR(m.contacts[0].depth, 0.01f, 1e-6f);
  EXPECT_LT((m.contacts[0].point - Vec3f(0, -0.5f, 0)).norm(), 1e-6f);
  m = collide(cyl, plane, Vec3f(0, 0.49f, 0), axis_angle(Vec3f::UnitX(), 0.01f), Vec3f::Zero(), kId,
              0);
  ASSERT_EQ(m.count, 1u);
  EXPECT_GT(std::abs(m.contacts[0].point.z()), 0.25f) << "the lowest rim point, not the centre";
  m = collide(cyl, plane, Vec3f(0, 0.29f, 0), axis_angle(Vec3f::UnitX(), 1.5707964f), Vec3f::Zero(),
              kId, 0);
  ASSERT_EQ(m.count, 2u);
  EXPECT_NEAR(m.contacts[0].depth, m.contacts[1].depth, 1e-5f);
}

TEST(HullPlane, FlatCubeGivesFourAndANeedleVertexStillOne) {
  const PairShape plane = PairShape::plane();
  const PairShape cube = PairShape::convex_hull(hulls().unit_cube);
  ContactManifold m = collide(cube, plane, Vec3f(0, 0.49f, 0), kId, Vec3f::Zero(), kId, 0, kC);
  ASSERT_EQ(m.count, 4u);
  for (std::uint64_t k = 0; k < 4; ++k) {
    EXPECT_EQ(m.contacts[k].feature_id, k);
    EXPECT_NEAR(m.contacts[k].depth, 0.01f, 1e-5f);
  }
  // The prism stands on a rim vertex with its faces steep to the plane: the
  // deepest vertex still holds it up.
  const PairShape prism = PairShape::convex_hull(hulls().prism);
  const Quatf q = axis_angle(Vec3f(1, 0, 1), 1.2f);
  m = collide(prism, plane, Vec3f(0, 0.3f, 0), q, Vec3f::Zero(), kId, 0, kC);
  ASSERT_GE(m.count, 1u);
  EXPECT_GT(m.contacts[0].depth, 0.0f);
}

}  // namespace
}  // namespace phys_collision

namespace phys_collision {
namespace {

TEST(Ellipsoid, AnalyticSearchCases) {
  const Quatf id = Quatf::Identity();
  const PairShape ell = PairShape::ellipsoid(Vec3f(1.0f, 0.5f, 0.8f));
  // A sphere at the centre leaves along the smallest radius.
  ContactManifold m =
      testing::collide(PairShape::sphere(0.3f), ell, Vec3f::Zero(), id, Vec3f::Zero(), id, 0);
  ASSERT_EQ(m.count, 1u);
  EXPECT_NEAR(m.contacts[0].depth, 0.8f, 1e-4f);
  EXPECT_NEAR(std::abs(m.normal.y()), 1.0f, 1e-4f);
  // A sphere along +x: depth a + r - s, normal +x, point (-r, 0, 0).
  m = testing::collide(PairShape::sphere(0.3f), ell, Vec3f(1.2f, 0, 0), id, Vec3f::Zero(), id, 0);
  ASSERT_EQ(m.count, 1u);
  EXPECT_NEAR(m.contacts[0].depth, 0.1f, 1e-4f);
  EXPECT_LT((m.normal - Vec3f(1, 0, 0)).norm(), 1e-4f);
  EXPECT_LT((m.contacts[0].point - Vec3f(-0.3f, 0, 0)).norm(), 1e-4f);
  // Unit ellipsoid against a capsule 2.2 above.
  m = testing::collide(PairShape::ellipsoid(Vec3f(1, 1, 1)), PairShape::capsule(1.0f, 0.5f),
                       Vec3f::Zero(), id, Vec3f(0, 2.2f, 0), id, 0);
  ASSERT_EQ(m.count, 1u);
  EXPECT_NEAR(m.contacts[0].depth, 0.3f, 1e-4f);
  EXPECT_LT((m.normal - Vec3f(0, -1, 0)).norm(), 1e-4f);
  EXPECT_LT((m.contacts[0].point - Vec3f(0, 1, 0)).norm(), 1e-3f);
  // Unit ellipsoid against a cube at (1.2, 1.2, 0): corner depth 0.01005.
  m = testing::collide(PairShape::ellipsoid(Vec3f(1, 1, 1)),
                       PairShape::cuboid(Vec3f(0.5f, 0.5f, 0.5f)), Vec3f::Zero(), id,
                       Vec3f(1.2f, 1.2f, 0), id, 0.5f);
  ASSERT_EQ(m.count, 1u);
  EXPECT_NEAR(m.contacts[0].depth, 0.01005f, 2e-4f);
}

}  // namespace
}  // namespace phys_collision
