#include "collision/phys-geom/height_field.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace phys_geom {
namespace {

using ::testing::ElementsAre;

HeightField flat(std::uint64_t rows, std::uint64_t cols, float h = 0, float sx = 1, float sz = 1) {
  std::vector<float> s(rows * cols, h);
  return *HeightField::from_samples(rows, cols, sx, sz, s);
}

TEST(HeightField, ConstructionErrorsInOrder) {
  struct Case {
    std::uint64_t rows, cols;
    float sx, sz;
    std::size_t samples;
    HeightFieldError error;
  } cases[] = {
      {1, 2, 0, 1, 2, HeightFieldError::InvalidCellSize},
      {2, 2, 1, -1, 4, HeightFieldError::InvalidCellSize},
      {2, 2, NAN, 1, 4, HeightFieldError::InvalidCellSize},
      {1, 1, 1, 1, 1, HeightFieldError::InvalidResolution},
      {2, 2, 1, 1, 3, HeightFieldError::InvalidHeightsLength},
  };
  for (const Case& c : cases) {
    const auto r =
        HeightField::from_samples(c.rows, c.cols, c.sx, c.sz, std::vector<float>(c.samples, 0.0f));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(to_string(HeightFieldError::InvalidHeightsLength), "InvalidHeightsLength");
}

TEST(HeightField, LayoutBoundsAndTriangles) {
  const std::vector<float> h = {0, 1, 2, 3, NAN, 5, 6, 7, 8};
  const auto hf = *HeightField::from_samples(3, 3, 2, 1, h);
  EXPECT_THAT(hf.half_extents(), ElementsAre(2, 0, 1));
  EXPECT_THAT(hf.sample_point(0, 0), ElementsAre(-2, 0, -1));
  EXPECT_THAT(hf.sample_point(2, 2), ElementsAre(2, 8, 1));
  EXPECT_EQ(hf.min_height(), 0);
  EXPECT_EQ(hf.max_height(), 8);
  EXPECT_EQ(hf.cell_bound(0, 0), std::make_pair(0.0f, 3.0f)) << "NaN corner skipped";
  const auto box = hf.local_aabb();
  EXPECT_THAT(box.min, ElementsAre(-2, 0, -1));
  EXPECT_THAT(box.max, ElementsAre(2, 8, 1));

  const auto all_nan = *HeightField::from_samples(2, 2, 1, 1, std::vector<float>(4, NAN));
  EXPECT_TRUE(std::isnan(all_nan.cell_bound(0, 0).first));

  const HeightField one = flat(2, 2);
  const auto tris = one.cell_triangles(0, 0);
  ASSERT_TRUE(tris);
  EXPECT_THAT(tris->first[1], ElementsAre(0.5f, 0, -0.5f)) << "V01";
  EXPECT_THAT(tris->second[2], ElementsAre(0.5f, 0, 0.5f)) << "V11";
  EXPECT_FALSE(one.cell_triangles(1, 0));
  EXPECT_FALSE(one.cell_triangles(0, 1));

  // One column of cells and a tall maximum height.
  std::vector<float> tall = {0, 10, 0, 0};
  const auto col = *HeightField::from_samples(2, 2, 1, 1, tall);
  EXPECT_THAT(col.bounding_radii(), ElementsAre(10, 9));
}

TEST(HeightField, VerticalAndGrazingRays) {
  const HeightField hf = flat(5, 5, 0, 1, 1);
  const auto down = hf.raycast({{0.3f, 5, 0.2f}, {0, -1, 0}}, 100, false);
  ASSERT_TRUE(down);
  EXPECT_FLOAT_EQ(down->t, 5);
  EXPECT_THAT(down->normal, ElementsAre(0, 1, 0));
  const auto up = hf.raycast({{0.3f, -5, 0.2f}, {0, 1, 0}}, 100, false);
  ASSERT_TRUE(up);
  EXPECT_THAT(up->normal, ElementsAre(0, -1, 0));
  EXPECT_FALSE(hf.raycast({{0.3f, 5, 0.2f}, {0, -1, 0}}, 4, false)) << "max_toi short";
  const auto on = hf.raycast({{0.3f, 0, 0.2f}, {0, -1, 0}}, 10, false);
  ASSERT_TRUE(on);
  EXPECT_EQ(on->t, 0);
  EXPECT_FALSE(hf.raycast({{0.3f, 0, 0.2f}, {0, -1, 0}}, 10, true));
  EXPECT_FALSE(hf.raycast({{-5, 1, 0}, {1, 0, 0}}, 100, false)) << "above the field";
  EXPECT_FALSE(hf.raycast({{5, 5, 0}, {0, -1, 0}}, 100, false)) << "beside the field";
}

TEST(HeightField, RaycastAgreesWithAnalyticSlope) {
  // Heights of the plane y = 0.3 x + 0.1 z: the triangles reproduce it exactly.
  const std::uint64_t rows = 9, cols = 13;
  const float sx = 0.5f, sz = 0.75f;
  const float hx = sx * (cols - 1) / 2, hz = sz * (rows - 1) / 2;
  std::vector<float> h;
  for (std::uint64_t r = 0; r < rows; ++r)
    for (std::uint64_t c = 0; c < cols; ++c)
      h.push_back(0.3f * (c * sx - hx) + 0.1f * (r * sz - hz));
  const auto hf = *HeightField::from_samples(rows, cols, sx, sz, h);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1, 1);
  const float n_len = std::sqrt(0.09f + 1 + 0.01f);
  const Vec3f up{-0.3f / n_len, 1 / n_len, -0.1f / n_len};
  int hits = 0;
  for (int i = 0; i < 1000; ++i) {
    const Vec3f o{hx * u(rng), 3 + u(rng), hz * u(rng)};
    Vec3f target{0.9f * hx * u(rng), 0, 0.9f * hz * u(rng)};
    target[1] = 0.3f * target[0] + 0.1f * target[2];
    const Vec3f d{target[0] - o[0], target[1] - o[1], target[2] - o[2]};
    const auto hit = hf.raycast({o, d}, 10, false);
    ASSERT_TRUE(hit) << i;
    ++hits;
    EXPECT_NEAR(hit->t, 1.0f, 2e-5) << i;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit->normal[k], up[k], 1e-5);
  }
  EXPECT_EQ(hits, 1000);
}

}  // namespace
}  // namespace phys_geom
