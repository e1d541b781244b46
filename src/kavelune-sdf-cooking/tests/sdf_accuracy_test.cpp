// The cooked field against exact distances, through the collision side's
// sampling of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "kavelune-sdf-cooking/runtime_shape.h"
#include "kavelune-sdf-cooking/sdf_octree.h"
#include "kavelune-sdf-cooking/testing/meshes.h"

namespace kavelune_sdf_cooking {
namespace {

using morton_octree::MortonKey;
using testing::Mesh;
using V = std::array<float, 3>;

SdfMeshView view(const Mesh& m) {
  return {"", m.vertices, std::span<const std::array<std::uint32_t, 3>>(m.triangles)};
}

// Exact signed distance to the box [lo, hi], in double precision.
double box_distance(const V& lo, const V& hi, const V& p) {
  double outside = 0, inside = -INFINITY;
  for (int i = 0; i < 3; ++i) {
    const double c = 0.5 * (double(lo[i]) + hi[i]), h = 0.5 * (double(hi[i]) - lo[i]);
    const double q = std::fabs(p[i] - c) - h;
    outside += std::pow(std::max(q, 0.0), 2);
    inside = std::max(inside, q);
  }
  return std::sqrt(outside) + std::min(inside, 0.0);
}

phys_geom::Aabb3 cell_of(const SdfOctree& o, const SdfLeaf& l) {
  const auto c = *MortonKey::cell_bounds(o.root_bound(), o.max_depth(), l.key);
  return {c.min, c.max};
}

V random_point_in(const phys_geom::Aabb3& b, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0, 1);
  V p;
  for (int i = 0; i < 3; ++i) p[i] = b.min[i] + u(rng) * (b.max[i] - b.min[i]);
  return p;
}

TEST(SdfAccuracy, IcosphereNearTheSurface) {
  const Mesh sphere = testing::icosphere(1, 4);
  ASSERT_EQ(sphere.triangles.size(), 5120u);
  const auto cooked = build_sdf_octree(view(sphere));
  ASSERT_TRUE(cooked.has_value()) << cooked.error().message();
  const auto shape = runtime_sdf_shape(*cooked);
  ASSERT_TRUE(shape.has_value()) << shape.error().message();
  std::vector<const SdfLeaf*> finest;
  for (const SdfLeaf& l : cooked->octree.leaves()) {
    if (l.key.depth == kSdfMaxDepth) finest.push_back(&l);
  }
  const auto root = cooked->octree.root_bound();
  const float cell = (root.max[0] - root.min[0]) / 64;
  std::mt19937 rng(5);
  float worst = 0;
  for (int i = 0; i < 10000; ++i) {
    const SdfLeaf& l = *finest[rng() % finest.size()];
    const V p = random_point_in(cell_of(cooked->octree, l), rng);
    const auto s = shape->sample(p);
    ASSERT_EQ(s.kind, phys_geom::SdfSample::Value);
    const float exact = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 1;
    worst = std::max(worst, std::fabs(s.value - exact));
  }
  EXPECT_LT(worst, 0.1f * cell);
}

// Boxes, also mirrored and stretched by the scale: every corner value is
// the exact box distance, and everywhere in the root bound the field is
// within its leaf's cell diagonal of it (distances are 1-Lipschitz), so the
// sign is right wherever the surface is farther than that.
TEST(SdfAccuracy, BoxesAgreeWithTheExactDistance) {
  struct Case {
    V lo, hi;
    std::optional<V> scale;
  };
  const Case cases[] = {
      {{-0.5f, -0.3f, 0.1f}, {0.7f, 0.4f, 0.5f}, std::nullopt},
      {{-0.5f, -0.3f, 0.1f}, {0.7f, 0.4f, 0.5f}, V{-1, 1, 1}},
      {{0, 0, 0}, {1, 1, 1}, V{2, -0.5f, -1}},
  };
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    const Mesh m = testing::box_mesh(c.lo, c.hi);
    const auto cooked = build_sdf_octree(view(m), c.scale);
    ASSERT_TRUE(cooked.has_value()) << cooked.error().message();
    // The scaled box, its corners sorted back into min and max.
    V lo = c.lo, hi = c.hi;
    if (c.scale) {
      for (int i = 0; i < 3; ++i) {
        const float a = lo[i] * (*c.scale)[i], b = hi[i] * (*c.scale)[i];
        lo[i] = std::min(a, b);
        hi[i] = std::max(a, b);
      }
    }
    EXPECT_EQ(cooked->mesh_bound, (phys_geom::Aabb3{lo, hi}));
    const SdfOctree& o = cooked->octree;
    for (const SdfLeaf& l : o.leaves()) {
      const auto cell = cell_of(o, l);
      for (std::size_t k = 0; k < 8; ++k) {
        const V p{(k & 4) ? cell.max[0] : cell.min[0], (k & 2) ? cell.max[1] : cell.min[1],
                  (k & 1) ? cell.max[2] : cell.min[2]};
        ASSERT_NEAR(l.payload[k], box_distance(lo, hi, p), 1e-5) << l.key.debug() << " " << k;
      }
    }
    const auto shape = runtime_sdf_shape(*cooked);
    ASSERT_TRUE(shape.has_value());
    const phys_geom::Aabb3 root{o.root_bound().min, o.root_bound().max};
    int signed_points = 0;
    for (int i = 0; i < 20000; ++i) {
      const V p = random_point_in(root, rng);
      const auto leaf = o.leaf_for_code(*MortonKey::from_point(o.root_bound(), 6, p));
      ASSERT_TRUE(leaf.has_value());
      const auto cell = cell_of(o, o.leaves()[*leaf]);
      const double diagonal = std::hypot(cell.max[0] - cell.min[0], cell.max[1] - cell.min[1],
                                         cell.max[2] - cell.min[2]);
      const double exact = box_distance(lo, hi, p);
      const float f = shape->signed_distance(p);
      ASSERT_LE(std::fabs(f - exact), diagonal + 1e-5) << p[0] << " " << p[1] << " " << p[2];
      if (std::fabs(exact) > diagonal) {
        ++signed_points;
        EXPECT_EQ(f < 0, exact < 0) << p[0] << " " << p[1] << " " << p[2];
      }
    }
    EXPECT_GT(signed_points, 2000);
  }
}

}  // namespace
}  // namespace kavelune_sdf_cooking
