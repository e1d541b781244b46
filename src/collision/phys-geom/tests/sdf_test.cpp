#include "collision/phys-geom/sdf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "collision/phys-geom/testing/sampled_sdf.h"

namespace phys_geom {
namespace {

// Leaves of a uniform octree of the given depth over [-1, 1]^3 with corner
// values of `f`.
std::vector<SdfLeaf> uniform_leaves(std::uint8_t depth, float (*f)(float, float, float)) {
  return testing::sampled_leaves({{-1, -1, -1}, {1, 1, 1}}, depth, f);
}

float sphere(float x, float y, float z) {
  return std::sqrt(x * x + y * y + z * z) - 0.5f;
}
float constant(float, float, float) {
  return 0.3f;
}

const Aabb3 kRoot{{-1, -1, -1}, {1, 1, 1}};

SdfShape sphere_sdf() {
  return testing::sampled_sphere(0.5f, 1.0f, 4);
}

TEST(Sdf, SamplingDistanceAndClassification) {
  const SdfShape s = sphere_sdf();
  EXPECT_EQ(s.volume, 8.0f);
  const SdfSample face = s.sample({1, 0, 0});
  ASSERT_EQ(face.kind, SdfSample::Value) << "max face samples the last cell";
  EXPECT_NEAR(face.value, 0.5f, 0.01f);
  EXPECT_EQ(s.sample({1.0001f, 0, 0}).kind, SdfSample::Miss);
  EXPECT_FLOAT_EQ(s.signed_distance({2, 0, 0}), 1.0f);
  EXPECT_FLOAT_EQ(s.signed_distance({2, 2, 1}), std::sqrt(2.0f));
  EXPECT_NEAR(s.signed_distance({0.3f, 0.2f, 0.1f}), sphere(0.3f, 0.2f, 0.1f), 0.01f);
  EXPECT_EQ(s.classify_point({0.505f, 0, 0}, 0.01f), 2);
  EXPECT_EQ(s.classify_point({0.2f, 0, 0}, 0.01f), 1);
  EXPECT_EQ(s.classify_point({0.9f, 0, 0}, 0.01f), 0);
  EXPECT_THAT(s.bounding_radius(), ::testing::ElementsAre(std::sqrt(3.0f), std::sqrt(3.0f)));

  const auto g = s.distance_and_gradient({0.6f, 0, 0});
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->gradient[0], 1.0f, 0.05f);
  EXPECT_EQ(s.distance_and_gradient({3, 0, 0}).error(), SdfQueryError::Outside);

  const SdfShape c = *SdfShape::create(uniform_leaves(1, constant), kRoot, 1, kRoot);
  EXPECT_EQ(c.distance_and_gradient({0.1f, 0.2f, 0.3f}).error(), SdfQueryError::NoGradient);
}

TEST(Sdf, RaycastAgreesWithAnalyticSphere) {
  const SdfShape s = sphere_sdf();
  const SdfRayHit hit = s.raycast({{0, 0, -3}, {0, 0, 1}}, 10, false);
  ASSERT_TRUE(hit.hit);
  EXPECT_NEAR(hit.toi, 2.5f, 0.01f);
  EXPECT_NEAR(hit.normal[2], -1.0f, 0.02f);  // trilinear cells near the axis tilt it

  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < 200; ++i) {
    const float o[3] = {2 * u(rng), 2 * u(rng), -3};
    const float t[3] = {0.3f * u(rng), 0.3f * u(rng), 0.3f * u(rng)};
    float d[3] = {t[0] - o[0], t[1] - o[1], t[2] - o[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& x : d) x /= len;
    // |o + t d| = 0.5
    const float b = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
    const float c = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - 0.25f;
    const float ref = -b - std::sqrt(b * b - c);
    const SdfRayHit h = s.raycast({{o[0], o[1], o[2]}, {d[0], d[1], d[2]}}, 10, false);
    ASSERT_TRUE(h.hit) << i << " o " << o[0] << " " << o[1] << " d " << d[0] << " " << d[1] << " "
                       << d[2] << " ref " << ref;
    // The trilinear surface of a cell of side h lies within about 3h^2/(8r) of the sphere.
    const float p[3] = {o[0] + h.toi * d[0], o[1] + h.toi * d[1], o[2] + h.toi * d[2]};
    EXPECT_NEAR(sphere(p[0], p[1], p[2]), 0.0f, 0.015f) << i;
    EXPECT_NEAR(h.toi, ref, 0.05f) << i;
  }
}

TEST(Sdf, RaycastEdgeCases) {
  const SdfShape s = sphere_sdf();
  const SdfRayHit inside = s.raycast({{0, 0, 0}, {0, 2, 0}}, 10, false);
  ASSERT_TRUE(inside.hit);
  EXPECT_EQ(inside.toi, 0);
  EXPECT_THAT(inside.normal, ::testing::ElementsAre(-0.0f, -2.0f, -0.0f));
  EXPECT_FALSE(s.raycast({{0, 0, 0}, {0, 1, 0}}, 10, true).hit);
  EXPECT_TRUE(s.raycast({{0, 0, 0.8f}, {0, 0, -1}}, 10, true).hit)
      << "inside the box, outside the surface";
  EXPECT_FALSE(s.raycast({{0, 0, -3}, {0, 0, 1}}, 2, false).hit) << "max_toi short of the surface";
  EXPECT_FALSE(s.raycast({{1.5f, 0, -3}, {0, 0, 1}}, 10, false).hit) << "outside the box in x";
  EXPECT_FALSE(s.raycast({{0.8f, 0.8f, -3}, {0, 0, 1}}, 10, false).hit) << "misses the sphere";
  EXPECT_TRUE(s.raycast({{0, -0.0f, -3}, {-0.0f, 0, 1}}, 10, false).hit) << "signed zeros";
}

TEST(Sdf, FieldCreationErrors) {
  auto leaves = uniform_leaves(1, sphere);
  auto msg = [&](std::vector<SdfLeaf> l, Aabb3 root = kRoot, std::uint8_t depth = 1) {
    const auto r = SdfShape::create(std::move(l), root, depth, root);
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(msg(leaves), "ok");
  auto gap = leaves;
  gap.erase(gap.begin() + 3);
  EXPECT_EQ(msg(gap), "Morton leaf ranges have a gap: previous end 3, next start 4");
  auto overlap = leaves;
  overlap.push_back(leaves[2]);
  EXPECT_EQ(msg(overlap), "Morton leaf ranges overlap: previous end 3, next start 2");
  auto first = leaves;
  first.erase(first.begin());
  EXPECT_EQ(msg(first), "first Morton leaf range starts at 1, expected 0");
  auto last = leaves;
  last.pop_back();
  EXPECT_EQ(msg(last), "last Morton leaf range ends at 7, expected full domain end 8");
  auto bad = leaves;
  bad[5].corners[2] = INFINITY;
  EXPECT_EQ(msg(bad), "SDF leaf contains non-finite corner value");
  EXPECT_EQ(msg(leaves, {{0, 0, 0}, {1, 0, 1}}), "Morton octree root bound is degenerate");
  EXPECT_EQ(msg(leaves, kRoot, 22), "Morton octree max depth 22 exceeds 21");
  EXPECT_EQ(msg({}), "Morton octree must contain at least one leaf");
  auto deep = leaves;
  deep[0].level = 2;
  EXPECT_EQ(msg(deep), "Morton key depth 2 exceeds max depth 1");
  auto prefix = leaves;
  prefix[0].key = 9;
  EXPECT_EQ(msg(prefix), "Morton prefix 0b1001 does not fit depth 1");
}

}  // namespace
}  // namespace phys_geom
