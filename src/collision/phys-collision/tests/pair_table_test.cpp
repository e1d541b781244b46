// Properties of the whole pair table: every pair submitted in both orders
// gives mirrored manifolds, and moving a whole configuration rigidly moves its
// contacts with it.

#include <gtest/gtest.h>

#include <vector>

#include "collision/phys-collision/task_table.h"
#include "collision/phys-collision/testing/hulls.h"
#include "collision/phys-collision/tests/test_support.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {
namespace {

using testing::collide;
using testing::random_rotation;

const ShapeContainer* const kHulls = &testing::hulls().container;

struct ShapeCase {
  const char* name;
  PairShape shape;
  float size;  // a rough radius, to place the partner so that they overlap
};

std::vector<ShapeCase> primitive_cases() {
  return {
      {"sphere", PairShape::sphere(0.5f), 0.5f},
      {"cuboid", PairShape::cuboid(Vec3f(0.4f, 0.3f, 0.6f)), 0.45f},
      {"capsule", PairShape::capsule(0.4f, 0.3f), 0.5f},
      {"plane", PairShape::plane(), 0.0f},
      {"ellipsoid", PairShape::ellipsoid(Vec3f(0.5f, 0.3f, 0.4f)), 0.4f},
      {"cylinder", PairShape::cylinder(0.4f, 0.35f), 0.45f},
      {"hull cube", PairShape::convex_hull(testing::hulls().unit_cube), 0.65f},
      {"hull prism", PairShape::convex_hull(testing::hulls().prism), 0.45f},
      {"hull offset", PairShape::convex_hull(testing::hulls().offset_box), 0.45f},
      {"hull irregular", PairShape::convex_hull(testing::hulls().irregular), 0.35f},
  };
}

// Pairs whose normal comes from the iterative overlap search: it converges to
// a tolerance, so its results move by more than rounding under a change of
// frame or order, and their face contacts measure depth to one shape's face.
bool searched(ShapeKind a, ShapeKind b) {
  auto s = [](ShapeKind k) {
    return k == ShapeKind::Cylinder || k == ShapeKind::ConvexHull || k == ShapeKind::Ellipsoid;
  };
  if (a == ShapeKind::InfinitePlane || b == ShapeKind::InfinitePlane) return false;
  if (a == ShapeKind::Sphere && b == ShapeKind::Cylinder) return false;
  if (b == ShapeKind::Sphere && a == ShapeKind::Cylinder) return false;
  if ((a == ShapeKind::Capsule && b == ShapeKind::Cylinder) ||
      (b == ShapeKind::Capsule && a == ShapeKind::Cylinder)) {
    return false;
  }
  return s(a) || s(b);
}

bool has_task(ShapeKind a, ShapeKind b) {
  const PairRoute r = route_pair(a, b);
  if (r.list < 0) return false;
  bool found = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((found = found || (I == static_cast<std::size_t>(r.list) &&
                        TaskRow<static_cast<PairList>(I)>::kHasTask)),
     ...);
  }
  (std::make_index_sequence<kPairListCount>{});
  return found;
}

// A random overlapping placement of shape 2 relative to shape 1.
struct Placement {
  Vec3f p1, p2;
  Quatf q1, q2;
};
Placement place(const ShapeCase& a, const ShapeCase& b, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Placement pl{Vec3f(u(rng), u(rng), u(rng)), Vec3f::Zero(), random_rotation(rng),
               random_rotation(rng)};
  Vec3f dir(u(rng), u(rng), u(rng));
  dir.normalize();
  if (a.shape.kind == ShapeKind::InfinitePlane) {
    // The other shape sits across the plane's surface.
    const Vec3f up = rotate(pl.q1, Vec3f(0, 1, 0));
    pl.p2 = pl.p1 + up * (0.6f * b.size) + 2.0f * (dir - dir.dot(up) * up);
  } else if (b.shape.kind == ShapeKind::InfinitePlane) {
    const Vec3f up = rotate(pl.q2, Vec3f(0, 1, 0));
    pl.p2 = pl.p1 - up * (0.6f * a.size);
  } else {
    // Searched pairs overlap less: the search is bounded in rounds, and
    // resting contact is its working range.
    const float f = searched(a.shape.kind, b.shape.kind) ? 0.95f : 0.8f;
    pl.p2 = pl.p1 + dir * (f * (a.size + b.size));
  }
  return pl;
}

TEST(PairTable, EveryPairSubmittedInBothOrdersGivesMirroredManifolds) {
  std::mt19937 rng(7);
  const auto cases = primitive_cases();
  int checked = 0;
  for (const ShapeCase& a : cases) {
    for (const ShapeCase& b : cases) {
      if (!has_task(a.shape.kind, b.shape.kind)) continue;
      for (int trial = 0; trial < 40; ++trial) {
        const Placement pl = place(a, b, rng);
        const float margin = 0.05f;
        const ContactManifold m1 =
            collide(a.shape, b.shape, pl.p1, pl.q1, pl.p2, pl.q2, margin, kHulls);
        const ContactManifold m2 =
            collide(b.shape, a.shape, pl.p2, pl.q2, pl.p1, pl.q1, margin, kHulls);
        SCOPED_TRACE(::testing::Message() << a.name << " vs " << b.name << " trial " << trial);
        ASSERT_EQ(m1.count > 0, m2.count > 0);
        if (m1.count == 0) continue;
        ++checked;
        EXPECT_TRUE(m1.translation.isApprox(pl.p2 - pl.p1, 1e-5f));
        EXPECT_TRUE(m2.translation.isApprox(-m1.translation, 1e-5f));
        const bool search = searched(a.shape.kind, b.shape.kind);
        EXPECT_LT((m2.normal + m1.normal).norm(), search ? 2e-2f : 2e-4f)
            << m1.normal.transpose() << " | " << m2.normal.transpose();
        EXPECT_NEAR(m1.normal.norm(), 1.0f, 1e-5f);
        if (a.shape.kind != b.shape.kind) {
          // The same record seen from the other side: point' = p + d n - t.
          ASSERT_EQ(m1.count, m2.count);
          for (std::uint64_t k = 0; k < m1.count; ++k) {
            const ContactPoint& c1 = m1.contacts[k];
            const ContactPoint& c2 = m2.contacts[k];
            EXPECT_NEAR(c1.depth, c2.depth, 1e-5f);
            EXPECT_EQ(c1.feature_id, c2.feature_id);
            const Vec3f expected = c1.point + m1.normal * c1.depth - m1.translation;
            EXPECT_LT((c2.point - expected).norm(), 1e-4f);
          }
        } else {
          // Same kinds keep the caller's order as shape A, so the features
          // may differ; the deepest penetration along the normal may not.
          // (Near-parallel capsules blend their two contacts along the
          // first capsule's axis, so only their single-contact case is exact.)
          if (a.shape.kind == ShapeKind::Capsule && (m1.count > 1 || m2.count > 1)) continue;
          if (search) continue;
          float d1 = -1e9f, d2 = -1e9f;
          for (std::uint64_t k = 0; k < m1.count; ++k) d1 = std::max(d1, m1.contacts[k].depth);
          for (std::uint64_t k = 0; k < m2.count; ++k) d2 = std::max(d2, m2.contacts[k].depth);
          EXPECT_NEAR(d1, d2, 1e-4f)
              << pl.p1.transpose() << " q " << pl.q1.coeffs().transpose() << " p2 "
              << pl.p2.transpose() << " q2 " << pl.q2.coeffs().transpose();
        }
      }
    }
  }
  EXPECT_GT(checked, 300);
}

TEST(PairTable, RigidMotionOfTheWholeConfigurationMovesTheContacts) {
  std::mt19937 rng(11);
  const auto cases = primitive_cases();
  for (const ShapeCase& a : cases) {
    for (const ShapeCase& b : cases) {
      if (!has_task(a.shape.kind, b.shape.kind)) continue;
      for (int trial = 0; trial < 20; ++trial) {
        const Placement pl = place(a, b, rng);
        const ContactManifold m =
            collide(a.shape, b.shape, pl.p1, pl.q1, pl.p2, pl.q2, 0.05f, kHulls);
        const Quatf q = random_rotation(rng);
        const Vec3f shift(3.0f, -2.0f, 5.0f);
        const ContactManifold mm = collide(a.shape, b.shape, q * pl.p1 + shift, q * pl.q1,
                                           q * pl.p2 + shift, q * pl.q2, 0.05f, kHulls);
        SCOPED_TRACE(::testing::Message()
                     << a.name << " vs " << b.name << " trial " << trial << " p1 "
                     << pl.p1.transpose() << " q1 " << pl.q1.coeffs().transpose() << " p2 "
                     << pl.p2.transpose() << " q2 " << pl.q2.coeffs().transpose());
        const bool search = searched(a.shape.kind, b.shape.kind);
        // The search stops after a bounded number of rounds, so a searched
        // normal is frame-exact only to a few degrees; a sign or frame error
        // is still far outside this.
        const float tol = search ? 0.1f : 2e-4f;
        if (search && (m.count > 0) != (mm.count > 0)) {
          // Only a barely touching pair may flip.
          const ContactManifold& some = m.count > 0 ? m : mm;
          float deepest = -1e9f;
          for (std::uint64_t k = 0; k < some.count; ++k) {
            deepest = std::max(deepest, some.contacts[k].depth);
          }
          EXPECT_LT(deepest, 0.2f);
          continue;
        }
        ASSERT_EQ(m.count > 0, mm.count > 0);
        if (m.count == 0) continue;
        // Where several directions overlap almost equally (flat against
        // flat) the bounded search may settle on another of them; the
        // mirrored-order test checks searched normals.
        if (!search) {
          EXPECT_LT((mm.normal - q * m.normal).norm(), tol);
        } else if (!((mm.normal - q * m.normal).norm() < 2e-2f)) {
          // The bounded search may settle on another normal only where two
          // directions overlap almost equally (flat against flat): then the
          // depths it reports agree.
          auto deepest = [](const ContactManifold& x) {
            float d = -1e9f;
            for (std::uint64_t k = 0; k < x.count; ++k) d = std::max(d, x.contacts[k].depth);
            return d;
          };
          EXPECT_NEAR(deepest(mm), deepest(m), 2e-2f);
        }
        // A contact at a presence threshold (a clipped span of zero length)
        // may come or go with the search's last digits.
        // Face choice among coplanar triangles of a cooked hull follows the
        // witness, so only the normal and presence are frame-exact there.
        if (search) continue;
        ASSERT_EQ(m.count, mm.count);
        for (std::uint64_t k = 0; k < m.count; ++k) {
          EXPECT_NEAR(mm.contacts[k].depth, m.contacts[k].depth, tol);
          EXPECT_LT((mm.contacts[k].point - q * m.contacts[k].point).norm(), 2.0f * tol);
        }
      }
    }
  }
}

struct CountingSink : ManifoldSink {
  int convex_calls = 0;
  void convex(std::uint64_t, const ContactManifold&) override { ++convex_calls; }
  void concave(std::uint64_t, const ConcaveManifold&) override {}
};

TEST(PairTable, RoutesFollowTheCanonicalOrder) {
  const PairRoute cs = route_pair(ShapeKind::Cuboid, ShapeKind::Sphere);
  EXPECT_EQ(int{cs.list}, static_cast<int>(PairList::SphereCuboid));
  EXPECT_FALSE(cs.shape1_is_a);
  EXPECT_TRUE(route_pair(ShapeKind::Capsule, ShapeKind::Cuboid).shape1_is_a);
  EXPECT_FALSE(route_pair(ShapeKind::InfinitePlane, ShapeKind::ConvexHull).shape1_is_a);
  EXPECT_TRUE(route_pair(ShapeKind::Ellipsoid, ShapeKind::Capsule).shape1_is_a);
  EXPECT_FALSE(route_pair(ShapeKind::Ellipsoid, ShapeKind::Sphere).shape1_is_a);
  EXPECT_EQ(int{route_pair(ShapeKind::InfinitePlane, ShapeKind::InfinitePlane).list}, -1);
}

TEST(PairTable, UnsupportedPairsAreDroppedAndClearForgetsEverything) {
  CollisionBatches b;
  CountingSink sink;
  b.add_pair(1, {PairShape::sdf(0), PairShape::convex_hull(0)}, nullptr, 0.1f);
  b.add_pair(2, {PairShape::plane(), PairShape::sdf(0)}, nullptr, 0.1f);
  b.add_pair(3, {PairShape::plane(), PairShape::plane()}, nullptr, 0.1f);
  for (std::size_t l = 0; l < kPairListCount; ++l) EXPECT_EQ(b.list_len(PairList(l)), 0u);
  EXPECT_THROW(b.add_pair(4, {PairShape::plugin(0xa92af226, 0), PairShape::sphere(1)}, nullptr, 0),
               kavel_utils::Fatal);
  b.add_pair(5, {PairShape::sphere(1), PairShape::sphere(1)}, nullptr, 0.1f);
  b.clear();
  b.run(nullptr, sink);
  EXPECT_EQ(sink.convex_calls, 0);
}

TEST(PairTable, ListsOfOneToNinePairsDeliverEachPairOnceInOrder) {
  for (int n = 0; n <= 9; ++n) {
    CollisionBatches b;
    struct OrderSink : ManifoldSink {
      std::vector<std::uint64_t> order;
      void convex(std::uint64_t u, const ContactManifold& m) override {
        EXPECT_EQ(m.count, 4u);
        order.push_back(u);
      }
      void concave(std::uint64_t, const ConcaveManifold&) override {}
    } sink;
    for (int i = 0; i < n; ++i) {
      b.add_pair(100 + i,
                 {PairShape::cuboid(Vec3f(0.5f, 0.5f, 0.5f)),
                  PairShape::cuboid(Vec3f(0.5f, 0.5f, 0.5f)), Vec3f(0, 0, 0.9f + 0.01f * i)},
                 nullptr, 0.0f);
    }
    b.run(nullptr, sink);
    ASSERT_EQ(sink.order.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(sink.order[i], 100u + i);
  }
}

}  // namespace
}  // namespace phys_collision
