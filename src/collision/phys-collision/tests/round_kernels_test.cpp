// Capsule and closed-form kernels and the contact selection against analytic
// truths.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "collision/phys-collision/contact_selection.h"
#include "collision/phys-collision/tests/test_support.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {
namespace {

using testing::axis_angle;
using testing::collide;

const Quatf kId = Quatf::Identity();
const PairShape kCube = PairShape::cuboid(Vec3f(0.5f, 0.5f, 0.5f));

TEST(CapsuleCapsule, ParallelGiveTwoContactsCrossedGiveOne) {
  const PairShape cap = PairShape::capsule(1.0f, 0.25f);
  ContactManifold m = collide(cap, cap, Vec3f::Zero(), kId, Vec3f(0.4f, 0.5f, 0), kId, 0);
  ASSERT_EQ(m.count, 2u);
  EXPECT_TRUE(m.normal.isApprox(Vec3f(-1, 0, 0)));
  EXPECT_NEAR(m.contacts[0].depth, 0.1f, 1e-5f);
  EXPECT_NEAR(m.contacts[1].depth, 0.1f, 1e-5f);
  EXPECT_NEAR(m.contacts[0].point.y(), -0.5f, 1e-5f);  // ends of the common range
  EXPECT_NEAR(m.contacts[1].point.y(), 1.0f, 1e-5f);
  m = collide(cap, cap, Vec3f::Zero(), kId, Vec3f(0.4f, 0, 0),
              axis_angle(Vec3f::UnitX(), 1.5707964f), 0);
  ASSERT_EQ(m.count, 1u);
  EXPECT_NEAR(m.contacts[0].depth, 0.1f, 1e-5f);
  // Coincident axes: the normal is the first capsule's local x axis.
  m = collide(cap, cap, Vec3f::Zero(), kId, Vec3f::Zero(), kId, 0);
  EXPECT_TRUE(m.normal.isApprox(Vec3f(1, 0, 0)));
}

TEST(CapsuleCuboid, CapsuleLyingOnAFaceRestsOnItsEnds) {
  const ContactManifold m = collide(PairShape::capsule(0.3f, 0.1f), kCube, Vec3f(0, 0.58f, 0),
                                    axis_angle(Vec3f::UnitZ(), 1.5707964f), Vec3f::Zero(), kId, 0);
  ASSERT_EQ(m.count, 2u);
  EXPECT_TRUE(m.normal.isApprox(Vec3f(0, 1, 0), 1e-5f));
  for (std::uint64_t k = 0; k < 2; ++k) EXPECT_NEAR(m.contacts[k].depth, 0.02f, 1e-5f);
  EXPECT_NEAR(std::abs(m.contacts[0].point.x()), 0.3f, 1e-5f);
}

struct DepthCase {
  const char* name;
  PairShape a, b;
  Vec3f pb;
  Quatf qb;
  float depth;
  Vec3f normal;
};

TEST(ClosedFormKernels, SphereDepthsAreExact) {
  const PairShape s05 = PairShape::sphere(0.5f), s03 = PairShape::sphere(0.3f);
  const DepthCase cases[] = {
      {"sphere-sphere", s05, s03, Vec3f(0, 0.7f, 0), kId, 0.1f, Vec3f(0, -1, 0)},
      {"sphere-plane", s05, PairShape::plane(), Vec3f(0, -0.375f, 0), kId, 0.125f, Vec3f(0, 1, 0)},
      {"sphere-tilted-plane", s05, PairShape::plane(), Vec3f(0, -0.25f, 0),
       axis_angle(Vec3f::UnitZ(), 1.0471976f), 0.375f,
       rotate(axis_angle(Vec3f::UnitZ(), 1.0471976f), Vec3f(0, 1, 0))},
      {"sphere-capsule", s03, PairShape::capsule(1.0f, 0.25f), Vec3f(0.5f, 0.2f, 0), kId, 0.05f,
       Vec3f(-1, 0, 0)},
      {"sphere-cuboid", PairShape::sphere(1.0f), PairShape::cuboid(Vec3f(1, 1, 1)),
       Vec3f(1.5f, 0, 0), kId, 0.5f, Vec3f(-1, 0, 0)},
      {"capsule-plane", PairShape::capsule(1.0f, 0.25f), PairShape::plane(), Vec3f(0, -1.125f, 0),
       kId, 0.125f, Vec3f(0, 1, 0)},
      {"ellipsoid-plane", PairShape::ellipsoid(Vec3f(0.5f, 0.25f, 1.0f)), PairShape::plane(),
       Vec3f(0, -0.125f, 0), kId, 0.125f, Vec3f(0, 1, 0)},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ContactManifold m = collide(c.a, c.b, Vec3f::Zero(), kId, c.pb, c.qb, 0);
    ASSERT_GE(m.count, 1u);
    EXPECT_NEAR(m.contacts[0].depth, c.depth, 1e-6f);
    EXPECT_TRUE(m.normal.isApprox(c.normal, 1e-6f)) << m.normal.transpose();
  }
}

TEST(ClosedFormKernels, MarginBoundaryIsStrict) {
  const PairShape s = PairShape::sphere(0.5f);
  EXPECT_EQ(collide(s, s, Vec3f::Zero(), kId, Vec3f(1.25f, 0, 0), kId, 0.25f).count, 0u);
  EXPECT_EQ(collide(s, s, Vec3f::Zero(), kId, Vec3f(1.125f, 0, 0), kId, 0.25f).count, 1u);
  EXPECT_EQ(collide(s, PairShape::plane(), Vec3f(0, 0.5f, 0), kId, Vec3f::Zero(), kId, 0).count,
            0u);
  const ContactManifold coincident = collide(s, s, Vec3f::Zero(), kId, Vec3f::Zero(), kId, 0);
  EXPECT_TRUE(coincident.normal.isApprox(Vec3f(0, 1, 0)));
  EXPECT_NEAR(coincident.contacts[0].depth, 1.0f, 1e-6f);
}

TEST(ContactSelection, ReduceToFourEdgeCases) {
  // All candidates on one point: only the anchor.
  ContactCandidates<8> one;
  for (int i = 0; i < 3; ++i) one.push({0.2f, 0.2f, 0.1f, i});
  std::array<bool, 4> masks{};
  reduce_to_four(one, 0.0f, 1.0f, masks);
  EXPECT_EQ(masks, (std::array<bool, 4>{true, false, false, false}));
  // The in-plane bias makes Q the anchor over a slightly deeper P.
  ContactCandidates<8> pq;
  pq.push({0, 0, 0.1001f, 1});
  pq.push({1, 1, 0.1f, 2});
  reduce_to_four(pq, -1.0f, 1.0f, masks);
  EXPECT_EQ(pq.slots[0].feature_id, 2);
  // Collinear: anchor and far point only; a depth at the threshold is invalid.
  ContactCandidates<8> line;
  line.push({0, 0, 0.1f, 1});
  line.push({1, 0, 0.1f, 2});
  line.push({2, 0, 0.1f, 3});
  line.push({1, 1, -0.5f, 4});
  reduce_to_four(line, -0.5f, 1.0f, masks);
  EXPECT_EQ(masks, (std::array<bool, 4>{true, true, false, false}));
  ContactCandidates<2> full;
  full.push({});
  full.push({});
  EXPECT_THROW(full.push({}), kavel_utils::Fatal);
}

}  // namespace
}  // namespace phys_collision
