#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "kavel-log/process_logging.h"
#include "kavel-log/testing/log_check.h"
#include "kavelune-sdf-cooking/sdf_octree.h"
#include "kavelune-sdf-cooking/testing/meshes.h"
#include "kavelune-sdf-cooking/triangle_box.h"

namespace kavelune_sdf_cooking {
namespace {

using morton_octree::MortonKey;
using testing::Mesh;
using V = std::array<float, 3>;
using T = std::array<std::uint32_t, 3>;

SdfMeshView view(const Mesh& m, std::string_view name = "") {
  return {name, m.vertices, std::span<const T>(m.triangles)};
}

// The cell of a leaf meets one of the unit cube's faces (by the same test
// the build uses, on the face's two triangles).
bool meets_a_face(const Mesh& cube, const phys_geom::Aabb3& cell) {
  for (const T& t : cube.triangles) {
    if (triangle_overlaps_box({cube.vertices[t[0]], cube.vertices[t[1]], cube.vertices[t[2]]},
                              cell)) {
      return true;
    }
  }
  return false;
}

// Across every fine cell of every leaf's faces, the leaf found there is at
// most one level deeper.
void expect_face_balanced(const SdfOctree& o) {
  const std::uint32_t n = 1u << o.max_depth();
  for (const SdfLeaf& leaf : o.leaves()) {
    const auto r = *leaf.key.fine_cell_range(o.max_depth());
    for (int axis = 0; axis < 3; ++axis) {
      const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
      for (const std::uint32_t across : {r.min[axis] - 1, r.max[axis]}) {
        if (across >= n) continue;  // outside (wraps below 0)
        for (std::uint32_t u = r.min[a1]; u < r.max[a1]; ++u) {
          for (std::uint32_t v = r.min[a2]; v < r.max[a2]; ++v) {
            morton_octree::CellCoords c;
            c[axis] = across;
            c[a1] = u;
            c[a2] = v;
            const auto code = *MortonKey::encode(c[0], c[1], c[2], o.max_depth());
            const auto j = o.leaf_for_code(code);
            ASSERT_TRUE(j.has_value());
            ASSERT_LE(o.leaves()[*j].key.depth, leaf.key.depth + 1)
                << leaf.key.debug() << " against " << o.leaves()[*j].key.debug();
          }
        }
      }
    }
  }
}

TEST(SdfBuild, UnitCube) {
  const Mesh cube = testing::unit_cube();
  const auto cooked = build_sdf_octree(view(cube));
  ASSERT_TRUE(cooked.has_value()) << cooked.error().message();
  const SdfOctree& o = cooked->octree;
  EXPECT_EQ(cooked->mesh_bound, (phys_geom::Aabb3{{0, 0, 0}, {1, 1, 1}}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(o.root_bound().min[i], -0.1f);
    EXPECT_FLOAT_EQ(o.root_bound().max[i], 1.1f);
  }
  EXPECT_EQ(o.max_depth(), 6);
  // A validated cover of [0, 8^6), 2:1 balanced across faces.
  EXPECT_TRUE(SdfOctree::from_leaves(o.root_bound(), 6, o.leaves()).has_value());
  expect_face_balanced(o);
  std::size_t surface = 0;
  for (const SdfLeaf& leaf : o.leaves()) {
    const auto cell = *MortonKey::cell_bounds(o.root_bound(), 6, leaf.key);
    if (meets_a_face(cube, {cell.min, cell.max})) {
      ++surface;
      EXPECT_EQ(leaf.key.depth, 6) << leaf.key.debug();
    }
  }
  EXPECT_GT(surface, 1000u);
  // The root's minimum corner is 0.1 from the cube's corner on each axis.
  EXPECT_NEAR(o.leaves().front().payload[0], std::sqrt(3.0f) * 0.1f, 1e-6f);
  EXPECT_NEAR(o.leaves().front().payload[0], 0.1732f, 1e-4f);
  // A leaf containing the centre is inside.
  const auto centre =
      o.leaf_for_code(*MortonKey::from_point(o.root_bound(), 6, {0.5f, 0.5f, 0.5f}));
  ASSERT_TRUE(centre.has_value());
  for (float c : o.leaves()[*centre].payload) EXPECT_LT(c, -0.3f);
}

TEST(SdfBuild, InputErrors) {
  const kavel_log::testing::ExpectLog warned0(kavel_log::Level::Warn,
                                              "kavelune_sdf_cooking::builder", "degenerate");

  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<V> five = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  struct Case {
    const char* what;
    std::vector<V> vertices;
    std::optional<std::vector<T>> triangles;
    std::optional<V> scale;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no vertices", {}, std::nullopt, std::nullopt, "SDF mesh has no vertices"},
      {"two vertices",
       {{0, 0, 0}, {1, 0, 0}},
       std::nullopt,
       std::nullopt,
       "SDF mesh has no triangles"},
      {"empty list", five, std::vector<T>{}, std::nullopt, "SDF mesh has no triangles"},
      {"index", five, std::vector<T>{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {0, 1, 9}, {7, 0, 0}},
       std::nullopt, "SDF mesh triangle 3 references vertex 9, but vertex count is 5"},
      {"first index", five, std::vector<T>{{7, 9, 0}}, std::nullopt,
       "SDF mesh triangle 0 references vertex 7, but vertex count is 5"},
      {"nan after degenerate",
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {nan, 0, 0}},
       std::vector<T>{{0, 1, 2}, {3, 4, 5}, {6, 4, 5}},
       std::nullopt,
       "SDF mesh triangle 2 has non-finite vertex coordinates"},
      {"unused infinite vertex",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {inf, 0, 0}},
       std::vector<T>{{0, 1, 2}},
       std::nullopt,
       "SDF octree mesh bound must have positive size on every axis"},
      {"root too wide",
       {{0, 0, 0}, {3e38f, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       std::vector<T>{{0, 1, 2}, {0, 1, 3}},
       std::nullopt,
       "Morton octree error: Morton octree root bound is degenerate"},
      {"flat", five, std::vector<T>{{0, 1, 2}}, std::nullopt, nullptr},
      {"zero scale", five, std::vector<T>{{0, 1, 3}}, V{1, 0, 1},
       "SDF octree mesh bound must have positive size on every axis"},
      {"all degenerate",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 1}},
       std::vector<T>{{0, 1, 2}, {3, 3, 0}},
       std::nullopt,
       "SDF mesh triangle 0 is degenerate"},
  };
  for (const Case& c : cases) {
    std::vector<V> vertices = c.vertices;
    if (std::string_view(c.what) == "flat") {
      for (V& v : vertices) v[2] = 0;  // every z equal
    }
    SdfMeshView m{"", vertices, std::nullopt};
    if (c.triangles) m.triangles = std::span<const T>(*c.triangles);
    const auto r = build_sdf_octree(m, c.scale);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().message(),
              c.message ? c.message : "SDF octree mesh bound must have positive size on every axis")
        << c.what;
  }
}

struct CollectingSink : kavel_log::LogSink {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> records;
  void on_record(const kavel_log::LogRecord& r) override {
    std::lock_guard lock(m);
    records.emplace_back(r.target, r.message);
  }
};

TEST(SdfBuild, DegenerateTrianglesAreSkippedWithOneWarning) {
  const kavel_log::testing::ExpectLog warned0(kavel_log::Level::Warn,
                                              "kavelune_sdf_cooking::builder", "degenerate");

  auto outcome = kavel_log::init_process_logging(kavel_log::Level::Info);
  ASSERT_EQ(outcome.kind(), kavel_log::LogInitOutcome::Kind::Owned);
  auto sink = std::make_shared<CollectingSink>();
  const auto handle = kavel_log::add_log_sink(outcome.state(), sink);

  // Twelve collapsed triangles between the cube's own.
  Mesh cube = testing::unit_cube();
  std::vector<T> mixed;
  for (std::uint32_t i = 0; i < 12; ++i) {
    mixed.push_back(cube.triangles[i]);
    mixed.push_back({i % 8, i % 8, (i + 1) % 8});
  }
  cube.triangles = mixed;
  ASSERT_TRUE(build_sdf_octree(view(cube)).has_value());
  ASSERT_TRUE(build_sdf_octree(view(cube, "bolt")).has_value());
  // Seven vertices without a list: two triangles, the seventh vertex still
  // widens the mesh bound.
  const std::vector<V> seven = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0},
                                {1, 0, 1}, {0, 1, 1}, {3, 3, 3}};
  const auto loose = build_sdf_octree({"", seven, std::nullopt});
  ASSERT_TRUE(loose.has_value()) << loose.error().message();
  EXPECT_EQ(loose->mesh_bound, (phys_geom::Aabb3{{0, 0, 0}, {3, 3, 3}}));

  std::vector<V> flat = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(build_sdf_octree({"", flat, std::nullopt}).error().message(),
            "SDF mesh triangle 0 is degenerate");

  EXPECT_THAT(
      sink->records,
      ::testing::ElementsAre(
          std::pair<std::string, std::string>(
              "kavelune_sdf_cooking::builder",
              "SDF mesh skipped 12 degenerate triangles during SDF build; sample triangle "
              "indices: [1, 3, 5, 7, 9, 11, 13, 15]"),
          std::pair<std::string, std::string>(
              "kavelune_sdf_cooking::builder",
              "SDF mesh 'bolt' skipped 12 degenerate triangles during SDF build; sample triangle "
              "indices: [1, 3, 5, 7, 9, 11, 13, 15]"),
          std::pair<std::string, std::string>(
              "kavelune_sdf_cooking::builder",
              "SDF mesh skipped 1 degenerate triangles during SDF build; sample triangle "
              "indices: [0]")));
}

}  // namespace
}  // namespace kavelune_sdf_cooking
