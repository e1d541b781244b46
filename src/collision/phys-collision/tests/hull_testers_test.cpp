// Sphere, capsule and cuboid against convex hulls, through the whole batch
// set: analytic contacts on box hulls, the single search contact on a hull
// face nearly perpendicular to the normal, and the hull's origin offset.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "collision/phys-collision/testing/hulls.h"
#include "collision/phys-collision/tests/test_support.h"

namespace phys_collision {
namespace {

using testing::axis_angle;
using testing::collide;

const Quatf kId = Quatf::Identity();

struct HullTesters : ::testing::Test {
  testing::HullContainer hulls;
  std::uint64_t box = hulls.add(testing::box_hull(Vec3f(0.5f, 0.5f, 0.5f)));

  ContactManifold on_box(const PairShape& s, const Vec3f& p, const Quatf& q, float margin) {
    return collide(s, PairShape::convex_hull(box), p, q, Vec3f::Zero(), kId, margin,
                   &hulls.container);
  }
};

TEST_F(HullTesters, SphereWithinTheMarginGetsOneContactWithNegativeDepth) {
  const ContactManifold m = on_box(PairShape::sphere(0.5f), Vec3f(0.1f, 0.2f, 1.01f), kId, 0.02f);
  ASSERT_EQ(m.count, 1u);
  EXPECT_NEAR(m.contacts[0].depth, -0.01f, 1e-5f);
  EXPECT_LT((m.normal - Vec3f(0, 0, 1)).norm(), 1e-5f);
  EXPECT_LT((m.contacts[0].point - Vec3f(0, 0, -0.5f)).norm(), 1e-4f);
  EXPECT_EQ(on_box(PairShape::sphere(0.5f), Vec3f(0.1f, 0.2f, 1.01f), kId, 0.005f).count, 0u);
}

TEST_F(HullTesters, SphereAtTheHullCentreStillGetsItsContact) {
  const ContactManifold m = on_box(PairShape::sphere(0.3f), Vec3f::Zero(), kId, 0.0f);
  ASSERT_EQ(m.count, 1u);
  EXPECT_NEAR(m.contacts[0].depth, 0.8f, 1e-5f);
  EXPECT_NEAR(m.normal.norm(), 1.0f, 1e-6f);
}

TEST_F(HullTesters, CuboidFlatOnAFaceRestsOnItsFourCornersWithGeometricIds) {
  std::vector<std::uint32_t> first_ids;
  for (const Vec3f& at : {Vec3f(0.1f, -0.2f, 0.59f), Vec3f(-0.25f, 0.15f, 0.59f)}) {
    const ContactManifold m = on_box(PairShape::cuboid(Vec3f(0.1f, 0.1f, 0.1f)), at, kId, 0.0f);
    ASSERT_EQ(m.count, 4u);
    EXPECT_LT((m.normal - Vec3f(0, 0, 1)).norm(), 1e-5f);
    std::vector<std::uint32_t> ids;
    for (std::uint64_t k = 0; k < 4; ++k) {
      const ContactPoint& c = m.contacts[k];
      EXPECT_NEAR(c.depth, 0.01f, 1e-5f);
      EXPECT_NEAR(std::abs(c.point.x()), 0.1f, 1e-5f);
      EXPECT_NEAR(std::abs(c.point.y()), 0.1f, 1e-5f);
      EXPECT_NEAR(c.point.z(), -0.1f, 1e-5f);
      EXPECT_LT(c.feature_id, 4u);
      ids.push_back(c.feature_id);
    }
    if (first_ids.empty()) first_ids = ids;
    EXPECT_EQ(ids, first_ids);
  }
}

TEST_F(HullTesters, CuboidCoveringTheFaceRestsOnTheHullCorners) {
  const std::uint64_t small = hulls.add(testing::box_hull(Vec3f(0.25f, 0.25f, 0.25f)));
  const ContactManifold m =
      collide(PairShape::cuboid(Vec3f(1, 1, 1)), PairShape::convex_hull(small),
              Vec3f(0.1f, 0, 1.24f), kId, Vec3f::Zero(), kId, 0.0f, &hulls.container);
  ASSERT_EQ(m.count, 4u);
  for (std::uint64_t k = 0; k < 4; ++k) {
    const ContactPoint& c = m.contacts[k];
    EXPECT_NEAR(c.depth, 0.01f, 1e-5f);
    // The hull's top corners moved onto the cuboid's bottom face.
    EXPECT_NEAR(std::abs(c.point.x() + 0.1f), 0.25f, 1e-5f);
    EXPECT_NEAR(std::abs(c.point.y()), 0.25f, 1e-5f);
    EXPECT_NEAR(c.point.z(), -1.0f, 1e-5f);
    EXPECT_GE(c.feature_id, 256u);  // a clipped hull edge
  }
}

TEST_F(HullTesters, RotatedCuboidKeepsFourOfItsClippedOctagon) {
  const ContactManifold m = on_box(PairShape::cuboid(Vec3f(0.4f, 0.4f, 0.1f)), Vec3f(0, 0, 0.59f),
                                   axis_angle(Vec3f::UnitZ(), 0.7f), 0.0f);
  ASSERT_EQ(m.count, 4u);
  for (std::uint64_t k = 0; k < 4; ++k) EXPECT_NEAR(m.contacts[k].depth, 0.01f, 1e-5f);
}

TEST_F(HullTesters, CapsuleAlongAFaceGetsTwoContactsClippedByTheFace) {
  const PairShape cap = PairShape::capsule(0.3f, 0.1f);
  const Quatf along_x = axis_angle(Vec3f::UnitZ(), float(M_PI / 2));
  const ContactManifold m = on_box(cap, Vec3f(0, 0, 0.59f), along_x, 0.0f);
  ASSERT_EQ(m.count, 2u);
  std::set<float> xs;
  for (std::uint64_t k = 0; k < 2; ++k) {
    EXPECT_EQ(m.contacts[k].feature_id, std::uint32_t(k));
    EXPECT_NEAR(m.contacts[k].depth, 0.01f, 1e-5f);
    EXPECT_NEAR(m.contacts[k].point.z(), -0.1f, 1e-5f);
    xs.insert(std::round(m.contacts[k].point.x() * 1000.0f) / 1000.0f);
  }
  EXPECT_EQ(xs, (std::set<float>{-0.3f, 0.3f}));

  // Overhanging the face's edge at x = 0.5: the contacts end there.
  const ContactManifold o = on_box(cap, Vec3f(0.5f, 0, 0.59f), along_x, 0.0f);
  ASSERT_EQ(o.count, 2u);
  const float x0 = o.contacts[0].point.x(), x1 = o.contacts[1].point.x();
  EXPECT_NEAR(std::min(x0, x1), -0.3f, 1e-5f);
  EXPECT_NEAR(std::max(x0, x1), 0.0f, 1e-5f);

  // Standing on its end cap: one contact.
  const ContactManifold up =
      on_box(cap, Vec3f(0, 0, 0.89f), axis_angle(Vec3f::UnitX(), float(M_PI / 2)), 0.0f);
  ASSERT_EQ(up.count, 1u);
  EXPECT_NEAR(up.contacts[0].depth, 0.01f, 1e-4f);
}

TEST_F(HullTesters, NeedleTipGivesTheSingleSearchContact) {
  const std::uint64_t needle = hulls.add(testing::needle_hull(0.05f, 2.0f));
  const PairShape shapes[] = {PairShape::cuboid(Vec3f(0.3f, 0.3f, 0.3f)),
                              PairShape::capsule(0.3f, 0.2f)};
  const float below_centre[] = {0.3f, 0.2f};
  const Quatf lying = axis_angle(Vec3f::UnitZ(), float(M_PI / 2));
  for (int i = 0; i < 2; ++i) {
    // (A capsule off the ridge would see a steep side face aligned enough
    // to be clipped against; straight over the apex every face is too steep.)
    const Vec3f at(0.05f, i == 0 ? 0.02f : 0.0f, 2.0f + below_centre[i] - 0.01f);
    const ContactManifold m = collide(shapes[i], PairShape::convex_hull(needle), at, lying,
                                      Vec3f::Zero(), kId, 0.0f, &hulls.container);
    ASSERT_EQ(m.count, 1u) << i;
    EXPECT_EQ(m.contacts[0].feature_id, 0u);
    EXPECT_NEAR(m.contacts[0].depth, 0.01f, 1e-4f);
    EXPECT_LT((m.normal - Vec3f(0, 0, 1)).norm(), 1e-3f);
    // The apex moved onto the primitive's surface, relative to its centre.
    const Vec3f expected = Vec3f(0, 0, 2) - at - m.normal * m.contacts[0].depth;
    EXPECT_LT((m.contacts[0].point - expected).norm(), 1e-4f);
  }
}

TEST_F(HullTesters, OriginOffsetMovesTheHullLikeShiftedVertices) {
  const Vec3f o(0.2f, -0.1f, 0.05f);
  const Vec3f h(0.5f, 0.4f, 0.3f);
  auto with_offset = testing::box_hull(h);
  with_offset.origin_offset = phys_geom::Vec3f{o.x(), o.y(), o.z()};
  const std::uint64_t a = hulls.add(with_offset);
  const std::uint64_t b = hulls.add(testing::box_hull(h, o));
  std::mt19937 rng(5);
  const PairShape shapes[] = {PairShape::sphere(0.3f), PairShape::capsule(0.3f, 0.2f),
                              PairShape::cuboid(Vec3f(0.3f, 0.2f, 0.25f))};
  for (const PairShape& s : shapes) {
    for (int trial = 0; trial < 20; ++trial) {
      const Quatf q1 = testing::random_rotation(rng), q2 = testing::random_rotation(rng);
      const Vec3f p1 = q2 * o + 0.75f * (q2 * Vec3f(0, 0, 1) + 0.3f * (q1 * Vec3f(1, 0, 0)));
      const ContactManifold ma =
          collide(s, PairShape::convex_hull(a), p1, q1, Vec3f::Zero(), q2, 0.05f, &hulls.container);
      const ContactManifold mb =
          collide(s, PairShape::convex_hull(b), p1, q1, Vec3f::Zero(), q2, 0.05f, &hulls.container);
      ASSERT_EQ(ma.count, mb.count);
      if (ma.count == 0) continue;
      EXPECT_LT((ma.normal - mb.normal).norm(), 1e-4f);
      for (std::uint64_t k = 0; k < ma.count; ++k) {
        EXPECT_NEAR(ma.contacts[k].depth, mb.contacts[k].depth, 1e-4f);
        EXPECT_LT((ma.contacts[k].point - mb.contacts[k].point).norm(), 1e-4f);
      }
    }
  }
}

TEST_F(HullTesters, MissingContainerOrHullIsFatal) {
  auto message = [&](const PairShape& s, std::uint64_t id, bool with_container) {
    try {
      collide(s, PairShape::convex_hull(id), Vec3f(0, 0, 0.9f), kId, Vec3f::Zero(), kId, 0.0f,
              with_container ? &hulls.container : nullptr);
    } catch (const kavel_utils::Fatal& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message(PairShape::sphere(0.5f), box, false),
            "ShapeContainer is required for ConvexHullWide");
  EXPECT_EQ(message(PairShape::capsule(0.3f, 0.2f), box, false), "container must be Some");
  EXPECT_EQ(message(PairShape::cuboid(Vec3f(0.3f, 0.3f, 0.3f)), box, false),
            "container must be Some");
  EXPECT_EQ(message(PairShape::sphere(0.5f), box + 7, true), "invalid shape id");
}

}  // namespace
}  // namespace phys_collision
