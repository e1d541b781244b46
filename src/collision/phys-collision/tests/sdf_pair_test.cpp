// The SDF pair tester. Every step accepts any side kind, so the analytic
// cases run on two sphere sides; one pass runs a sampled SDF against a sphere
// through the batch set.

#include <gtest/gtest.h>

#include "collision/phys-collision/sdf_pair_tester.h"
#include "collision/phys-collision/tests/test_support.h"
#include "collision/phys-geom/testing/sampled_sdf.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {
namespace {

using namespace sdf_pair_tester;
using testing::RecordingSink;

SdfRecord spheres(float distance, float margin) {
  SdfRecord e;
  e.a = {1, 0x1ffffffffull, Vec3f(1, 0, 0)};
  e.b = {1, 0x1ffffffffull, Vec3f(1, 0, 0)};
  e.translation = Vec3f(distance, 0, 0);
  e.margin = margin;
  return e;
}

TEST(SdfPair, SeedBoxDescentAndCandidateOfTwoSpheres) {
  const phys_geom::ShapeContainer none;
  const SdfRecord e = spheres(1.8f, 0.1f);
  const SdfPairBody a = resolve_shape(e.a, none, 0.1f), b = resolve_shape(e.b, none, 0.1f);
  const SdfPairFrame f = seed_points(a, b, e, 0.1f);
  ASSERT_TRUE(f.valid);
  EXPECT_NEAR(f.seed_box.min[0], 0.75f, 1e-6f);
  EXPECT_NEAR(f.seed_box.max[0], 1.05f, 1e-6f);
  EXPECT_NEAR(f.seed_box.min[1], -1.05f, 1e-6f);
  EXPECT_NEAR(f.seed_box.max[2], 1.05f, 1e-6f);
  const SdfCollisionParams params;
  const auto d = descend_point(a, b, f, Vec3f(0.9f, 0.3f, 0.2f), params);
  ASSERT_TRUE(d);
  EXPECT_NEAR(d->da, -0.1f, 2e-3f);
  EXPECT_NEAR(d->db, -0.1f, 2e-3f);
  const auto c = evaluate_point(a, b, f, *d, 0.1f, params);
  ASSERT_TRUE(c);
  EXPECT_LT((c->point_a - Vec3f(1, 0, 0)).norm(), 1e-2f);
  EXPECT_LT((c->point_b - Vec3f(0.8f, 0, 0)).norm(), 1e-2f);
  EXPECT_LT((c->normal - Vec3f(1, 0, 0)).norm(), 1e-3f);
  EXPECT_NEAR(c->depth, 0.2f, 1e-3f);

  // 2.05 apart: a thin seed box and a gap; with a smaller margin no seeds.
  const SdfRecord far = spheres(2.05f, 0.1f);
  const SdfPairFrame ff = seed_points(a, b, far, 0.1f);
  ASSERT_TRUE(ff.valid);
  EXPECT_NEAR(ff.seed_box.min[0], 1.0f, 1e-6f);
  EXPECT_NEAR(ff.seed_box.max[0], 1.05f, 1e-6f);
  std::vector<Vec3f> seeds;
  halton_points(ff.seed_box, 40, seeds);
  float deepest = -kFloatMax;
  for (const Vec3f& seed : seeds) {
    const auto fd = descend_point(a, b, ff, seed, params);
    const auto fc = fd ? evaluate_point(a, b, ff, *fd, 0.1f, params) : std::nullopt;
    if (!fc) continue;
    EXPECT_LT(fc->depth, -0.049f);  // separated: off the line of centres a little more
    deepest = std::max(deepest, fc->depth);
  }
  EXPECT_NEAR(deepest, -0.05f, 2e-3f);
  const SdfPairBody a4 = resolve_shape(far.a, none, 0.04f), b4 = resolve_shape(far.b, none, 0.04f);
  EXPECT_FALSE(seed_points(a4, b4, far, 0.04f).valid);
}

TEST(SdfPair, TaskDeliversTheReducedContacts) {
  const phys_geom::ShapeContainer container;
  PairResults results;
  SdfRecord e = spheres(1.8f, 0.1f);
  e.handle = results.insert_convex_pair(5);
  for (std::uint64_t max_contacts : {1u, 2u, 4u, 6u}) {
    SdfCollisionParams params;
    params.max_contacts = max_contacts;
    RecordingSink sink;
    sdf_pair_task({&e, 1}, results, sink, &container, params);
    ASSERT_EQ(sink.concave_calls.count(5), 1u);
    const ConcaveManifold& m = sink.concave_calls.at(5);
    EXPECT_GE(m.count, 1u);
    EXPECT_LE(m.count, std::min<std::uint64_t>(max_contacts, 4));
    // The deepest first: normal from B towards A, on A's surface.
    EXPECT_NEAR(m.contacts[0].depth, 0.2f, 1e-3f);
    EXPECT_LT((m.contacts[0].normal - Vec3f(-1, 0, 0)).norm(), 1e-2f);
    EXPECT_EQ(m.contacts[0].translation, e.translation);
  }
  // Beyond the margin, no seeds at all; an infinite margin skips the pair.
  for (const auto& [d, margin] : {std::pair{2.05f, 0.04f}, std::pair{1.8f, INFINITY}}) {
    SdfRecord g = spheres(d, margin);
    g.handle = e.handle;
    RecordingSink sink;
    sdf_pair_task({&g, 1}, results, sink, &container, SdfCollisionParams{});
    EXPECT_EQ(sink.calls, 0);
  }
  // A swapped element is turned back to the caller's order.
  SdfRecord s = e;
  s.swapped = 1;
  RecordingSink sink;
  sdf_pair_task({&s, 1}, results, sink, &container, SdfCollisionParams{});
  EXPECT_LT((sink.concave_calls.at(5).contacts[0].normal - Vec3f(1, 0, 0)).norm(), 1e-2f);
  EXPECT_THROW(sdf_pair_task({&e, 1}, results, sink, nullptr, SdfCollisionParams{}),
               kavel_utils::Fatal);
}

TEST(SdfPair, NearDuplicatesKeepTheDeeperOnce) {
  const SdfCollisionParams params;
  std::vector<SdfContactCandidate> list;
  const Vec3f n(1, 0, 0);
  const Vec3f n1 = Vec3f(1, 0.017452f, 0).normalized();  // 1 degree away
  add_candidate(list, {Vec3f(1, 0, 0), Vec3f(0.8f, 0, 0), n, 0.2f}, params);
  add_candidate(list, {Vec3f(1, 0.0005f, 0), Vec3f(0.8f, 0.0005f, 0), n1, 0.21f}, params);
  add_candidate(list, {Vec3f(1, 0.0003f, 0), Vec3f(0.8f, 0.0003f, 0), n, 0.1f}, params);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FLOAT_EQ(list[0].depth, 0.21f);
}

// A sampled SDF sphere of radius 0.5 against a sphere of radius 0.5 whose
// centre is 0.9 away: about 0.1 deep along the line of centres.
TEST(SdfPair, SampledSdfAgainstASphereThroughTheBatchSet) {
  auto st = std::make_unique<phys_geom::SdfStorage>();
  const auto id = st->insert(phys_geom::testing::sampled_sphere(0.5f, 1.0f, 4));
  phys_geom::ShapeContainer container;
  container.insert_storage(phys_geom::kSdfStorageKey, std::move(st));

  const Vec3f dir = Vec3f(1, 2, -1).normalized();
  const Quatf q = Quatf::Identity();
  for (bool sdf_first : {true, false}) {
    CollisionBatches b;
    RecordingSink sink;
    if (sdf_first)
      b.add_pair(3, {PairShape::sdf(id.value), PairShape::sphere(0.5f), dir * 0.9f, q, q},
                 &container, 0.02f);
    else
      b.add_pair(3, {PairShape::sphere(0.5f), PairShape::sdf(id.value), -dir * 0.9f, q, q},
                 &container, 0.02f);
    b.run(&container, sink);
    ASSERT_EQ(sink.concave_calls.count(3), 1u);
    const ConcaveContact& c = sink.concave_calls.at(3).contacts[0];
    EXPECT_NEAR(c.depth, 0.1f, 1e-2f);
    EXPECT_LT((c.normal - (sdf_first ? -dir : dir)).norm(), 0.05f);
  }
}

}  // namespace
}  // namespace phys_collision
