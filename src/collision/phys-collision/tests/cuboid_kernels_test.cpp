// Cuboid kernels against analytic truths.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "collision/phys-collision/tests/test_support.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {
namespace {

using testing::axis_angle;
using testing::collide;

const Quatf kId = Quatf::Identity();
const PairShape kCube = PairShape::cuboid(Vec3f(0.5f, 0.5f, 0.5f));

TEST(CuboidCuboid, CubeOnCubeGivesFourCornersAtTheOverlapDepth) {
  const ContactManifold m = collide(kCube, kCube, Vec3f::Zero(), kId, Vec3f(0, 0, 0.9f), kId, 0);
  ASSERT_EQ(m.count, 4u);
  EXPECT_TRUE(m.normal.isApprox(Vec3f(0, 0, -1)));
  for (std::uint64_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.contacts[k].depth, 0.1f, 1e-5f);
    EXPECT_NEAR(std::abs(m.contacts[k].point.x()), 0.5f, 1e-5f);
    EXPECT_NEAR(std::abs(m.contacts[k].point.y()), 0.5f, 1e-5f);
    EXPECT_NEAR(m.contacts[k].point.z(), 0.5f, 1e-5f);
  }
}

TEST(CuboidCuboid, MarginDecidesSeparatedCubes) {
  EXPECT_EQ(collide(kCube, kCube, Vec3f::Zero(), kId, Vec3f(0, 0, 1.2f), kId, 0.1f).count, 0u);
  const ContactManifold m = collide(kCube, kCube, Vec3f::Zero(), kId, Vec3f(0, 0, 1.2f), kId, 0.3f);
  ASSERT_EQ(m.count, 4u);
  EXPECT_NEAR(m.contacts[0].depth, -0.2f, 1e-5f);
}

TEST(CuboidCuboid, SmallCubeInsideTheTopFaceGivesItsBottomCorners) {
  const ContactManifold m = collide(kCube, PairShape::cuboid(Vec3f(0.1f, 0.1f, 0.1f)),
                                    Vec3f::Zero(), kId, Vec3f(0, 0, 0.59f), kId, 0);
  ASSERT_EQ(m.count, 4u);
  for (std::uint64_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.contacts[k].depth, 0.01f, 1e-5f);
    EXPECT_NEAR(std::abs(m.contacts[k].point.x()), 0.1f, 1e-5f);
    EXPECT_GE(m.contacts[k].feature_id, 64u);
  }
}

TEST(CuboidCuboid, RotatedCubeKeepsFourOfItsOctagon) {
  const ContactManifold m = collide(kCube, kCube, Vec3f::Zero(), kId, Vec3f(0, 0, 0.95f),
                                    axis_angle(Vec3f::UnitZ(), 0.785398f), 0);
  ASSERT_EQ(m.count, 4u);
  for (std::uint64_t k = 0; k < 4; ++k) EXPECT_NEAR(m.contacts[k].depth, 0.05f, 1e-5f);
}

// Equal cubes stacked flush, each moved and turned by a rounding-sized
// amount: the side faces nearly coincide, and every corner of the overlap
// must still come out (a lost corner leaves a resting box on three legs).
TEST(CuboidCuboid, FlushEqualCubesKeepAllFourCorners) {
  const PairShape c = PairShape::cuboid(Vec3f(0.1f, 0.1f, 0.1f));
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-1, 1);
  for (const float jitter : {1e-6f, 1e-5f, 1e-4f}) {
    for (int t = 0; t < 500; ++t) {
      const Vec3f at(u(rng) * jitter, u(rng) * jitter, 0.2f - 0.0005f + u(rng) * 1e-4f);
      const Quatf q1 = axis_angle(Vec3f(u(rng), u(rng), u(rng)), u(rng) * 10 * jitter);
      const Quatf q2 = axis_angle(Vec3f(u(rng), u(rng), u(rng)), u(rng) * 10 * jitter);
      const ContactManifold m = collide(c, c, Vec3f::Zero(), q1, at, q2, 0.001f);
      ASSERT_EQ(m.count, 4u) << "jitter " << jitter << " trial " << t;
      for (std::uint64_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(std::abs(m.contacts[k].point.x()), 0.1f, 1e-3f);
        EXPECT_NEAR(std::abs(m.contacts[k].point.y()), 0.1f, 1e-3f);
      }
    }
  }
}

TEST(CuboidPlane, RestingFlatTiltedAndSunk) {
  const PairShape plane = PairShape::plane();
  // Flat: the four lower corners (ids of the corners with y < 0).
  ContactManifold m = collide(kCube, plane, Vec3f(0, 0.45f, 0), kId, Vec3f::Zero(), kId, 0);
  ASSERT_EQ(m.count, 4u);
  EXPECT_TRUE(m.normal.isApprox(Vec3f(0, 1, 0)));
  for (std::uint64_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.contacts[k].depth, 0.05f, 1e-6f);
    EXPECT_TRUE(m.contacts[k].feature_id & 2u);
  }
  EXPECT_EQ(m.contacts[0].feature_id, 2u);  // equal depths: lower id first
  // On an edge: two contacts; on a corner: one.
  const Quatf edge = axis_angle(Vec3f::UnitZ(), 0.785398f);
  m = collide(kCube, plane, Vec3f(0, 0.7f, 0), edge, Vec3f::Zero(), kId, 0);
  EXPECT_EQ(m.count, 2u);
  const Quatf corner = testing::rotation_between(Vec3f(1, 1, 1).normalized(), Vec3f(0, -1, 0));
  m = collide(kCube, plane, Vec3f(0, 0.86f, 0), corner, Vec3f::Zero(), kId, 0);
  ASSERT_EQ(m.count, 1u);
  EXPECT_NEAR(m.contacts[0].depth, std::sqrt(0.75f) - 0.86f, 1e-5f);
  // Sunk: the four deepest corners.
  m = collide(kCube, plane, Vec3f(0, -3.0f, 0), kId, Vec3f::Zero(), kId, 0);
  ASSERT_EQ(m.count, 4u);
  EXPECT_NEAR(m.contacts[0].depth, 3.5f, 1e-5f);
}

}  // namespace
}  // namespace phys_collision
