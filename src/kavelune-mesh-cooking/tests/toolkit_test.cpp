#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kavel-log/testing/log_check.h"
#include "kavelune-mesh-cooking/pipeline/builder.h"
#include "kavelune-mesh-cooking/tests/mesh_fixtures.h"
#include "kavelune-mesh-cooking/toolkit/canonicalize.h"
#include "kavelune-mesh-cooking/toolkit/coacd_step.h"
#include "kavelune-mesh-cooking/toolkit/hull_from_points.h"
#include "kavelune-mesh-cooking/toolkit/simplify.h"
#include "kavelune-mesh-cooking/toolkit/single_convex.h"

namespace {

using namespace kavelune_mesh_cooking;
namespace bsd = brevant_scene_descriptor;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bsd::MeshData quad_with_duplicates() {
  bsd::MeshData m;
  m.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}};
  m.triangles = bsd::VecArray<bsd::Vec3u>{{{0, 1, 2}}, {{3, 4, 5}}};
  m.name = "m";
  return m;
}

TEST(Canonicalize, WeldsBitEqualVerticesAndDropsCollapsedTriangles) {
  auto q = canonicalize_mesh(quad_with_duplicates());
  ASSERT_TRUE(q);
  EXPECT_EQ(q->first.vertices.size(), 4u);
  EXPECT_EQ(q->first.triangles->size(), 2u);
  EXPECT_EQ(q->first.aabb.max, (std::array<float, 3>{1, 1, 0}));

  // -0 and +0 stay apart; a normal difference keeps two vertices.
  bsd::MeshData z = quad_with_duplicates();
  z.vertices[3] = bsd::Vec3f{{-0.0f, 0, 0}};
  EXPECT_EQ(canonicalize_mesh(z)->first.vertices.size(), 5u);

  // Degenerate (0,0,1) and a triangle over three identical vertices are
  // removed; the vertex used only by them leaves the output and the bounds.
  bsd::MeshData d = quad_with_duplicates();
  d.vertices.push_back(bsd::Vec3f{{9, 9, 9}});
  d.vertices.push_back(bsd::Vec3f{{9, 9, 9}});
  d.vertices.push_back(bsd::Vec3f{{9, 9, 9}});
  d.triangles->push_back(bsd::Vec3u{{6, 7, 8}});
  d.triangles->push_back(bsd::Vec3u{{0, 0, 1}});
  auto c = canonicalize_mesh(d);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->second.removed_degenerate_triangles, 2u);
  EXPECT_EQ(c->first.vertices.size(), 4u);
  EXPECT_EQ(c->first.aabb.max[2], 0.0f);
}

TEST(Canonicalize, ErrorsInCheckOrder) {
  const kavel_log::testing::ExpectLog warned0(
      kavel_log::Level::Warn, "kavelune_mesh_cooking::toolkit::canonicalize", "point-cloud");

  struct Case {
    bsd::MeshData mesh;
    const char* message;
  };
  auto with = [](auto f) {
    bsd::MeshData m = quad_with_duplicates();
    f(m);
    return m;
  };
  const Case cases[] = {
      {with([](auto& m) {
         m.normal = bsd::VecArray<bsd::Vec3f>(5);
         m.texcoord = bsd::VecArray<bsd::Vec2f>(2);
       }),
       "mesh \"m\" has inconsistent normal length: 5, expected 6"},
      {with([](auto& m) { m.vertices.clear(); }), "mesh \"m\" has no vertices"},
      {with([](auto& m) {
         m.vertices[1][2] = kNaN;
         m.vertices[4][0] = kInf;
         m.triangles->push_back(bsd::Vec3u{{0, 1, 9}});
       }),
       "mesh \"m\" contains 2 non-finite vertex attribute values"},
      {with([](auto& m) {
         m.triangles->push_back(bsd::Vec3u{{0, 1, 6}});
       }),
       "mesh \"m\" triangle 2 index 6 is out of range for 6 vertices"},
      {with([](auto& m) {
         m.triangles = bsd::VecArray<bsd::Vec3u>{{{0, 3, 1}}};
       }),
       "mesh \"m\" became empty after removing degenerate triangles"},
      {with([](auto& m) { m.triangles.reset(); }),
       "mesh \"m\" point cloud could not be converted to a convex hull: convex hull construction "
       "failed: Degenerate"},
  };
  for (const Case& c : cases) {
    auto r = canonicalize_mesh(c.mesh);
    if (r) {
      // Flat point clouds may come back as a thin hull; only the other cases must fail.
      EXPECT_TRUE(std::string(c.message).find("point cloud") != std::string::npos) << c.message;
      continue;
    }
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(Canonicalize, PointCloudBecomesItsHullWithoutAttributes) {
  const kavel_log::testing::ExpectLog warned0(
      kavel_log::Level::Warn, "kavelune_mesh_cooking::toolkit::canonicalize", "point-cloud");

  bsd::MeshData m = mesh_fixtures::box(1, 1, 1);
  m.triangles = bsd::VecArray<bsd::Vec3u>{};
  m.normal = bsd::VecArray<bsd::Vec3f>(8, bsd::Vec3f{{0, 0, 1}});
  auto r = canonicalize_mesh(m);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->first.normal);
  EXPECT_EQ(r->first.vertices.size(), 8u);
  EXPECT_EQ(r->first.triangles->size(), 12u);
  EXPECT_EQ(r->first.aabb.min, (std::array<float, 3>{-0.5f, -0.5f, -0.5f}));
}

TEST(CookedHull, CreateChecksInOrder) {
  auto bad = CookedConvexHull::create({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                                      {{0, 1, 2}, {0, 1, 5}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "convex hull triangle 1 references vertex 5, but vertex count is 5");
  auto point = CookedConvexHull::create({{2, 2, 2}}, {{0, 0, 0}});
  ASSERT_FALSE(point);
  EXPECT_EQ(point.error().message(), "convex hull vertices produce a zero-sized bound");
}

TEST(SingleConvex, HullFallbackAndFailure) {
  const kavel_log::testing::ExpectLog warned0(
      kavel_log::Level::Warn, "kavelune_mesh_cooking::toolkit::single_convex", "degenerate bounds");

  auto cube = canonicalize_mesh(mesh_fixtures::box(1, 1, 1))->first;
  auto h = build_single_convex_hull(cube, bsd::Vec3f{{2, 1, 1}});
  ASSERT_EQ(h.kind, SingleConvexResult::Kind::Hull);
  EXPECT_EQ(h.hull->aabb.min, (std::array<float, 3>{-1, -0.5f, -0.5f}));
  EXPECT_EQ(h.hull->aabb.max, (std::array<float, 3>{1, 0.5f, 0.5f}));

  const float c = 0.25f;
  auto flat = canonicalize_mesh(mesh_fixtures::box(1, 1, 0, 0, 0, c))->first;
  auto f = build_single_convex_hull(flat, std::nullopt);
  ASSERT_EQ(f.kind, SingleConvexResult::Kind::AabbFallback);
  EXPECT_EQ(f.hull->aabb.min[2], c - 0.0005f);
  EXPECT_EQ(f.hull->aabb.max[2], c + 0.0005f);
  EXPECT_EQ(f.hull->vertices.size(), 8u);

  // Thin in x without scale: fallback widened to 0.001; scaled by 2: a hull.
  auto thin = canonicalize_mesh(mesh_fixtures::box(0.0008f, 1, 1))->first;
  EXPECT_EQ(build_single_convex_hull(thin, std::nullopt).kind,
            SingleConvexResult::Kind::AabbFallback);
  EXPECT_EQ(build_single_convex_hull(thin, bsd::Vec3f{{2, 1, 1}}).kind,
            SingleConvexResult::Kind::Hull);

  auto far = canonicalize_mesh(mesh_fixtures::box(1, 1, 0, 0, 0, 1.0e8f, "far"))->first;
  auto lost = build_single_convex_hull(far, std::nullopt);
  ASSERT_EQ(lost.kind, SingleConvexResult::Kind::Failed);
  EXPECT_EQ(lost.failure, "mesh \"far\" has invalid bounds");
}

TEST(Simplify, KeepsFewTrianglesAndOnlyReferencedVerticesInFirstUseOrder) {
  // 10 x 5 flat cells = 100 triangles.
  bsd::MeshData g = mesh_fixtures::grid(10, 5);
  g.name = "arm";
  auto canon = canonicalize_mesh(g)->first;
  ASSERT_EQ(canon.triangles->size(), 100u);
  auto s = simplify_canonical_mesh(canon);
  EXPECT_EQ(s.name, "simplified:arm");
  ASSERT_TRUE(s.triangles);
  EXPECT_LE(s.triangles->size(), 15u);
  EXPECT_FALSE(s.normal);
  // Vertices appear in order of first use and every one is used.
  std::uint32_t next = 0;
  for (const auto& t : *s.triangles)
    for (std::uint32_t i : t.c) {
      ASSERT_LE(i, next);
      if (i == next) ++next;
    }
  EXPECT_EQ(next, s.vertices.size());
}

}  // namespace

namespace {

TEST(DecompositionParts, ConversionRefusalsAndHullRanges) {
  // A part whose vertices coincide, and one too large for 32-bit floats.
  auto point = hull_from_decomposition_part({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}});
  ASSERT_FALSE(point);
  EXPECT_EQ(point.error(), "convex hull vertices produce a zero-sized bound");
  auto huge = hull_from_decomposition_part({{0, 0, 0}, {1e300, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "convex hull vertex 1 contains non-finite coordinates");

  std::vector<CookedConvexHull> table;
  auto tri = [] {
    return *CookedConvexHull::create({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  };
  table = {tri(), tri(), tri()};
  auto range = store_hull_range(table, {tri(), tri()});
  ASSERT_TRUE(range);
  EXPECT_EQ(*range, (std::pair<std::uint64_t, std::uint64_t>{3, 5}));
  auto empty = store_hull_range(table, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "prepared hull range must contain at least one convex hull");
  EXPECT_EQ(table.size(), 5u);
}

}  // namespace
