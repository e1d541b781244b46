#include "collision/phys-geom/hull_wide.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "collision/phys-geom/shape_container.h"
#include "collision/phys-geom/testing/hulls.h"
#include "kavel-utils/testing/fatal_text.h"

namespace phys_geom {
namespace {

using kavel_utils::testing::fatal_text;
using testing::cube_hull;
using ::testing::ElementsAre;

Vec3f sub(const Vec3f& a, const Vec3f& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3f& a, const Vec3f& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(ConvexHullWide, InwardWoundTetrahedronIsReoriented) {
  const std::vector<Vec3f> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Every triangle wound so that its right-hand normal points inward.
  const std::vector<std::uint32_t> idx = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
  const auto hull = ConvexHullWide::from_hull(v, idx);
  ASSERT_TRUE(hull);
  EXPECT_EQ(hull->flat, 0);
  EXPECT_NEAR(hull->volume, 1.0f / 6.0f, 1e-7);
  EXPECT_THAT(hull->centroid, ElementsAre(0.25f, 0.25f, 0.25f));
  EXPECT_NEAR(hull->area, 1.5f + std::sqrt(3.0f) / 2, 1e-6);
  ASSERT_EQ(hull->face_count(), 4u);
  for (std::size_t f = 0; f < 4; ++f) {
    const HullPlane p = hull->plane(static_cast<std::uint32_t>(f));
    EXPECT_GT(dot(sub(p.centroid, hull->centroid), p.normal), 0);
    const auto refs = hull->face(f);
    Vec3f w[3];
    for (int i = 0; i < 3; ++i) w[i] = hull->vertex(refs[i].block * 4u + refs[i].lane);
    EXPECT_GT(dot(cross(sub(w[1], w[0]), sub(w[2], w[0])), p.normal), 0) << "counter-clockwise";
  }
}

TEST(ConvexHullWide, RejectedInputsFlatHullAndPadding) {
  const std::vector<Vec3f> tet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_FALSE(ConvexHullWide::from_hull({tet.data(), 3}, std::vector<std::uint32_t>(12, 0)));
  EXPECT_FALSE(
      ConvexHullWide::from_hull(tet, std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3, 0, 2, 3}));
  EXPECT_FALSE(ConvexHullWide::from_hull(
      tet, std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 4}));
  EXPECT_FALSE(ConvexHullWide::from_hull(tet, std::vector<std::uint32_t>(12, 0)))
      << "no usable triangle";

  const std::vector<Vec3f> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const auto flat = ConvexHullWide::from_hull(
      square, std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->flat, 2);
  EXPECT_EQ(flat->volume, 0);
  EXPECT_THAT(flat->centroid, ElementsAre(0.5f, 0.5f, 0.0f));

  const std::vector<Vec3f> five = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  const auto padded = ConvexHullWide::from_hull(
      five, std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 4});
  ASSERT_TRUE(padded);
  ASSERT_EQ(padded->vertices.size(), 2u);
  EXPECT_THAT(padded->vertices[1].x, ElementsAre(1, 1, 1, 1));
  std::vector<PlaneBlock> blocks;
  ConvexHullWide::pack_planes(blocks,
                              std::vector<HullPlane>(5, HullPlane{{1, 1, 1}, {0, 0, 1}, 1}));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_THAT(blocks[1].offset, ElementsAre(1, kFillerOffset, kFillerOffset, kFillerOffset));
  EXPECT_THAT(blocks[1].nz, ElementsAre(1, 0, 0, 0));
}

TEST(ConvexHullWide, SupportTiesAndLanes) {
  const ConvexHullWide cube = cube_hull();
  // The whole top face is maximal along +z: the lowest lane position wins.
  const auto [index, p] = cube.support_vertex({0, 0, 1});
  EXPECT_EQ(index % 4, 0u);
  EXPECT_EQ(p[2], 0.5f);
  const auto [i2, p2] = cube.support_vertex({1, 2, 3});
  EXPECT_THAT(p2, ElementsAre(0.5f, 0.5f, 0.5f));
  (void)i2;

  ShapeContainer container;
  auto storage = std::make_unique<ConvexHullStorage>();
  const ShapeId id = storage->insert(cube);
  container.insert_storage(kConvexHullStorageKey, std::move(storage));
  const Vec3Wide d{F32x4::of(1, -1, 0, 1), F32x4::of(1, -1, 0, 1), F32x4::of(1, -1, 1, 1)};
  const auto lanes = ConvexHullWide::support_point_local({id, id, id, ShapeId::none()}, d,
                                                         &container, F32x4::of(0, 0, 1, 0));
  EXPECT_THAT(lanes.points.x.to_array(), ElementsAre(0.5f, -0.5f, 0.0f, 0.0f));
  EXPECT_THAT(lanes.points.z.to_array(), ElementsAre(0.5f, -0.5f, 0.0f, 0.0f));
  const auto masked = ConvexHullWide::support_point_local(
      {id, id, id, id}, d, &container, Mask4::from_bools(true, false, true, true));
  EXPECT_THAT(masked.points.x.to_array(), ElementsAre(0.0f, -0.5f, 0.0f, 0.0f));
  // Skipped lanes never touch the container.
  EXPECT_EQ(fatal_text([&] {
              ConvexHullWide::support_point_local({id, id, id, id}, d, nullptr, F32x4::splat(1));
            }),
            "");
  EXPECT_EQ(fatal_text([&] {
              ConvexHullWide::support_point_local({id, id, id, id}, d, nullptr, F32x4::zero());
            }),
            "ConvexHullWide::support_point_local called without a container");
  EXPECT_EQ(fatal_text([&] {
              ConvexHullWide::support_point_local({ShapeId::from_parts(0, 9), id, id, id}, d,
                                                  &container, F32x4::zero());
            }),
            "hull must exist");
}

// Slab test against the box [-h, h]^3: the entering time and face normal.
std::optional<std::pair<float, Vec3f>> box_entry(const Vec3f& o, const Vec3f& d, float h) {
  float t_in = -INFINITY, t_out = INFINITY;
  Vec3f n{0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0) {
      if (std::fabs(o[i]) > h) return std::nullopt;
      continue;
    }
    float t1 = (-h - o[i]) / d[i], t2 = (h - o[i]) / d[i];
    Vec3f face{0, 0, 0};
    face[i] = d[i] > 0 ? -1.0f : 1.0f;
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > t_in) {
      t_in = t1;
      n = face;
    }
    t_out = std::min(t_out, t2);
  }
  if (t_in <= 0 || t_out <= t_in) return std::nullopt;
  return std::pair{t_in, n};
}

TEST(ConvexHullWide, RaycastAgreesWithSlabTest) {
  const ConvexHullWide cube = cube_hull();
  const HullRayHit down = cube.raycast({{0, 0, 5}, {0, 0, -1}}, 100, false);
  EXPECT_EQ(down.hit, 1u);
  EXPECT_FLOAT_EQ(down.toi, 4.5f);
  EXPECT_THAT(down.normal, ElementsAre(0, 0, 1));
  EXPECT_EQ(cube.raycast({{0, 0, 5}, {0, 0, -1}}, 4.5f, false).hit, 0u) << "max_toi <= t_in";

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1, 1);
  int hits = 0;
  for (int i = 0; i < 2000; ++i) {
    const Vec3f o{3 * u(rng), 3 * u(rng), 3 * u(rng)};
    if (std::fabs(o[0]) <= 0.5f && std::fabs(o[1]) <= 0.5f && std::fabs(o[2]) <= 0.5f) continue;
    Vec3f d{-o[0] + 0.6f * u(rng), -o[1] + 0.6f * u(rng), -o[2] + 0.6f * u(rng)};
    const float len = std::sqrt(dot(d, d));
    d = {d[0] / len, d[1] / len, d[2] / len};
    const auto ref = box_entry(o, d, 0.5f);
    const HullRayHit h = cube.raycast({o, d}, 100, true);
    ASSERT_EQ(h.hit == 1, ref.has_value()) << i;
    if (!ref) continue;
    ++hits;
    EXPECT_NEAR(h.toi, ref->first, 1e-5);
    EXPECT_NEAR(dot(h.normal, ref->second), 1.0f, 1e-5);
  }
  EXPECT_GT(hits, 500);
}

TEST(ConvexHullWide, RaycastInsideAwayAndDegenerate) {
  const ConvexHullWide cube = cube_hull();
  EXPECT_EQ(cube.raycast({{0, 0, 0}, {1, 0, 0}}, 10, true).hit, 0u);
  const HullRayHit inside = cube.raycast({{0, 0, 0}, {0.6f, 0, 0.8f}}, 10, false);
  EXPECT_EQ(inside.hit, 1u);
  EXPECT_EQ(inside.toi, 0);
  EXPECT_THAT(inside.normal, ElementsAre(-0.6f, -0.0f, -0.8f));
  EXPECT_EQ(cube.raycast({{0, 0, 5}, {0, 0, 1}}, 10, false).hit, 0u) << "pointing away";
  EXPECT_EQ(cube.raycast({{2, 0, 0}, {0, 0, 1}}, 10, false).hit, 0u) << "parallel outside";
  // A NaN direction (a diverged body) and a flat hull the ray cannot enter
  // report no hit instead of aborting.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(cube.raycast({{0, 0, 5}, {nan, nan, nan}}, 10, false).hit, 0u);
  EXPECT_EQ(cube.raycast({{nan, 0, 0}, {0, 0, 1}}, 10, false).hit, 0u);
  const std::vector<Vec3f> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const auto flat = ConvexHullWide::from_hull(
      square, std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->raycast({{0.5f, 0.5f, 1}, {0, 0, 1}}, 10, false).hit, 0u);
}

TEST(ConvexHullWide, ClassifyBoundingPlaneAndBox) {
  const ConvexHullWide cube = cube_hull();
  EXPECT_EQ(cube.classify_point({0, 0, 0.75f}, 0.25f), 0) << "exactly t outside";
  EXPECT_EQ(cube.classify_point({0, 0, 0}, 0.5f), 1) << "exactly -t inside every face";
  EXPECT_EQ(cube.classify_point({0.1f, 0.2f, 0.5f}, 0.01f), 2) << "on a face";
  EXPECT_EQ(cube.classify_point({0.1f, 0.2f, 0.3f}, 0.01f), 1);

  const auto [index, normal] = cube.best_bounding_plane({0, 0, 1}, {0.1f, 0.2f, 0.5f}, 1e-3f);
  EXPECT_THAT(normal, ElementsAre(0, 0, 1));
  EXPECT_TRUE(cube.point_in_face({0.1f, 0.2f, 0.5f}, index));
  const auto [side, sn] = cube.best_bounding_plane({0.2f, 0, 0.98f}, {0.5f, 0.1f, 0.1f}, 1e-3f);
  EXPECT_THAT(sn, ElementsAre(1, 0, 0)) << "the face the point lies on wins over alignment";
  (void)side;

  const Aabb3 box = cube.local_aabb();
  EXPECT_THAT(box.min, ElementsAre(-0.51f, -0.51f, -0.51f));
  EXPECT_THAT(box.max, ElementsAre(0.51f, 0.51f, 0.51f));
  ConvexHullWide shifted = cube;
  shifted.origin_offset = Vec3f{1, 0, 0};
  EXPECT_FLOAT_EQ(shifted.local_aabb().min[0], 0.49f);
  EXPECT_EQ(shifted.raycast({{1, 0, 5}, {0, 0, -1}}, 10, false).toi, 4.5f);

  std::size_t tris = 0;
  for (auto it = cube.triangles(); it.next();) ++tris;
  EXPECT_EQ(tris, 12u);
}

}  // namespace
}  // namespace phys_geom
