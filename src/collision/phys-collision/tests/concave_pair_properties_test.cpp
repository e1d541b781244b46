// Properties of the pairs that end in a concave manifold (a terrain split into
// triangles, an SDF sampled): submitted in both orders they mirror, and
// moving the whole configuration rigidly moves their contacts with it.

#include <gtest/gtest.h>

#include "collision/phys-collision/height_field_plugin.h"
#include "collision/phys-collision/testing/hulls.h"
#include "collision/phys-collision/tests/test_support.h"
#include "collision/phys-geom/height_field.h"
#include "collision/phys-geom/testing/sampled_sdf.h"

namespace phys_collision {
namespace {

using testing::random_rotation;
using testing::RecordingSink;

struct World {
  phys_geom::ShapeContainer container = testing::hulls().container;
  PairShape terrain, sdf;
  World() {
    // A gently rolling 17 x 17 terrain with half-unit cells (x, z in [-4, 4]).
    std::vector<float> h;
    for (int r = 0; r < 17; ++r) {
      for (int c = 0; c < 17; ++c) h.push_back(0.1f * std::sin(0.7f * c) * std::cos(0.5f * r));
    }
    auto fields = std::make_unique<phys_geom::HeightFieldStorage>();
    terrain = PairShape::plugin(
        kHeightFieldPluginId,
        fields->insert(*phys_geom::HeightField::from_samples(17, 17, 0.5f, 0.5f, h)).value);
    container.insert_storage(phys_geom::kHeightFieldStorageKey, std::move(fields));
    // A sampled sphere of radius 0.5.
    auto sdfs = std::make_unique<phys_geom::SdfStorage>();
    sdf = PairShape::sdf(sdfs->insert(phys_geom::testing::sampled_sphere(0.5f, 1.0f, 4)).value);
    container.insert_storage(phys_geom::kSdfStorageKey, std::move(sdfs));
  }
};

const World& world() {
  static const World w;
  return w;
}

ConcaveManifold collide(const PairShape& s1, const PairShape& s2, const Vec3f& p1, const Quatf& q1,
                        const Vec3f& p2, const Quatf& q2) {
  CollisionBatches b;
  b.insert_plugin(std::make_unique<HeightFieldPlugin>());
  RecordingSink sink;
  b.add_pair(1, {s1, s2, p2 - p1, q1, q2}, &world().container, 0.02f);
  b.run(&world().container, sink);
  EXPECT_TRUE(sink.convex_calls.empty());
  auto it = sink.concave_calls.find(1);
  return it == sink.concave_calls.end() ? ConcaveManifold{} : it->second;
}

const ConcaveContact& deepest(const ConcaveManifold& m) {
  std::uint64_t best = 0;
  for (std::uint64_t k = 1; k < m.count; ++k) {
    if (m.contacts[k].depth > m.contacts[best].depth) best = k;
  }
  return m.contacts[best];
}

struct Partner {
  const char* name;
  PairShape shape;
  float size;
  bool searched;  // normal from the bounded depth search or the SDF sampling
};

std::vector<std::pair<PairShape, std::vector<Partner>>> families() {
  const World& w = world();
  const std::vector<Partner> on_terrain = {
      {"sphere", PairShape::sphere(0.4f), 0.4f, false},
      {"cuboid", PairShape::cuboid(Vec3f(0.4f, 0.3f, 0.35f)), 0.3f, false},
      {"capsule", PairShape::capsule(0.3f, 0.25f), 0.25f, false},
      {"cylinder", PairShape::cylinder(0.3f, 0.35f), 0.3f, true},
      {"hull", PairShape::convex_hull(testing::hulls().unit_cube), 0.5f, true},
      {"ellipsoid", PairShape::ellipsoid(Vec3f(0.4f, 0.3f, 0.35f)), 0.3f, true},
  };
  const std::vector<Partner> on_sdf = {
      {"sphere", PairShape::sphere(0.4f), 0.4f, true},
      {"cuboid", PairShape::cuboid(Vec3f(0.4f, 0.3f, 0.35f)), 0.3f, true},
      {"capsule", PairShape::capsule(0.3f, 0.25f), 0.25f, true},
      {"cylinder", PairShape::cylinder(0.3f, 0.35f), 0.3f, true},
      {"sdf", w.sdf, 0.5f, true},
  };
  return {{w.terrain, on_terrain}, {w.sdf, on_sdf}};
}

// The partner overlapping the base shape a little: above the terrain's
// surface, or beside the SDF sphere.
std::pair<Vec3f, Vec3f> place(const PairShape& base, const Partner& p, std::mt19937& rng,
                              const Quatf& q_base) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const Vec3f p1(u(rng), u(rng), u(rng));
  if (base.kind == ShapeKind::Plugin) {
    const Vec3f local(1.5f * u(rng), p.size - 0.05f, 1.5f * u(rng));
    return {p1, p1 + q_base * local};
  }
  return {p1, p1 + Vec3f(u(rng), u(rng), u(rng)).normalized() * (0.5f + p.size - 0.05f)};
}

TEST(ConcavePairs, BothOrdersMirrorAndRigidMotionMovesTheContacts) {
  std::mt19937 rng(3);
  int checked = 0;
  for (const auto& [base, partners] : families()) {
    for (const Partner& p : partners) {
      for (int trial = 0; trial < 8; ++trial) {
        const Quatf q1 = random_rotation(rng), q2 = random_rotation(rng);
        const auto [p1, p2] = place(base, p, rng, q1);
        SCOPED_TRACE(::testing::Message() << p.name << " trial " << trial);
        const ConcaveManifold m1 = collide(base, p.shape, p1, q1, p2, q2);
        const ConcaveManifold m2 = collide(p.shape, base, p2, q2, p1, q1);
        ASSERT_GT(m1.count, 0u);
        ASSERT_GT(m2.count, 0u);
        ++checked;
        // Sampled SDF contacts settle where their descents stop, which moves
        // with the last digits of the pose: the deepest of a patch of nearly
        // equally deep candidates may be another one, with its own normal. A
        // sign or frame error is still far outside these bounds.
        const bool sampled = base.kind == ShapeKind::Sdf;
        const float tol = sampled ? 0.3f : (p.searched ? 2e-2f : 2e-4f);
        const float depth_tol = sampled ? 1e-2f : 0.2f * tol;
        const ConcaveContact &c1 = deepest(m1), &c2 = deepest(m2);
        EXPECT_NEAR(c1.depth, c2.depth, depth_tol);
        EXPECT_LT((c1.normal + c2.normal).norm(), tol);
        EXPECT_TRUE(c1.translation.isApprox(p2 - p1, 1e-5f));
        EXPECT_TRUE(c2.translation.isApprox(p1 - p2, 1e-5f));

        const Quatf q = random_rotation(rng);
        const Vec3f shift(3.0f, -2.0f, 5.0f);
        const ConcaveManifold mm =
            collide(base, p.shape, q * p1 + shift, q * q1, q * p2 + shift, q * q2);
        ASSERT_GT(mm.count, 0u);
        const ConcaveContact& cm = deepest(mm);
        EXPECT_NEAR(cm.depth, c1.depth, depth_tol);
        EXPECT_LT((cm.normal - q * c1.normal).norm(), tol);
      }
    }
  }
  EXPECT_EQ(checked, 88);
}

}  // namespace
}  // namespace phys_collision
