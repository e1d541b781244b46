#include <limits>

#include <gtest/gtest.h>

#include "kavelune-coacd/native/backend.h"

namespace {

using namespace kavelune_coacd;
namespace bsd = brevant_scene_descriptor;

TEST(CoacdBackend, SettingsChecksInOrder) {
  struct Case {
    void (*edit)(CoACDConfig&);
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {[](CoACDConfig& c) { c.threshold = 1.0; }, ""},
      {[](CoACDConfig& c) { c.threshold = 1.0000001; },
       "threshold must be finite and positive, and <= 1.0 unless real_metric is enabled, got "
       "1.0000001"},
      {[](CoACDConfig& c) {
         c.threshold = 5.0;
         c.real_metric = true;
       },
       ""},
      {[](CoACDConfig& c) { c.threshold = 0; },
       "threshold must be finite and positive, and <= 1.0 unless real_metric is enabled, got 0"},
      {[](CoACDConfig& c) { c.max_convex_hull = -1; }, ""},
      {[](CoACDConfig& c) { c.max_convex_hull = 0; },
       "invalid input: max_convex_hull must be -1 or positive, got 0"},
      {[](CoACDConfig& c) { c.prep_resolution = 5; }, ""},
      {[](CoACDConfig& c) { c.prep_resolution = 4; },
       "prep_resolution must be in [5, 1000], got 4"},
      {[](CoACDConfig& c) { c.prep_resolution = -7; },
       "prep_resolution must be in [5, 1000], got -7"},
      {[](CoACDConfig& c) { c.mcts_nodes = 0; },
       "invalid input: mcts_nodes must be positive, got 0"},
      {[](CoACDConfig& c) { c.extrude_margin = -0.0; }, ""},
      {[](CoACDConfig& c) { c.extrude_margin = -0.000001; },
       "invalid input: extrude_margin must be finite and non-negative, got -0.000001"},
  };
  for (const Case& c : cases) {
    CoACDConfig cfg;
    c.edit(cfg);
    auto r = check_settings(cfg);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.message;
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(CoacdBackend, MeshPreparationErrorsComeBeforeSettings) {
  CoACDConfig bad;
  bad.threshold = -1;
  struct Case {
    bsd::MeshData mesh;
    const char* message;
  };
  bsd::MeshData seven;
  seven.vertices.resize(7);
  bsd::MeshData collinear;
  collinear.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}};
  collinear.triangles = bsd::VecArray<bsd::Vec3u>{{{0, 1, 2}}, {{0, 1, 1}}};
  bsd::MeshData huge = collinear;
  huge.triangles = bsd::VecArray<bsd::Vec3u>{{{0, 4294967295u, 7}}};
  bsd::MeshData out_of_range = collinear;
  out_of_range.triangles = bsd::VecArray<bsd::Vec3u>{{{0, 1, 3}}};
  const Case cases[] = {
      {seven, "invalid input: non-indexed mesh vertex count (7) is not a multiple of 3"},
      {collinear,
       "invalid input: mesh has no valid triangles after filtering degenerate triangles"},
      {huge, "invalid input: triangle index 4294967295 does not fit into i32"},
      {out_of_range, "invalid input: triangle index 3 is out of bounds for 3 vertices"},
  };
  for (const Case& c : cases) {
    auto r = decompose_mesh(
        MeshInput{c.mesh.vertices, c.mesh.triangles ? &*c.mesh.triangles : nullptr}, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // A valid mesh then reports the settings.
  bsd::MeshData tri;
  tri.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{1, 0, 0}}, {{0, 1, 0}}};
  auto r = decompose_mesh(MeshInput{tri.vertices, nullptr}, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoacdError::Kind::InvalidThreshold);
}

TEST(CoacdBackend, MeshViewAndOutputConversion) {
  const double coords[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::int32_t neg[] = {0, 1, -1};
  EXPECT_EQ(build_mesh_view(coords, neg).error().message(),
            "invalid input: triangle index -1 is negative");
  EXPECT_EQ(build_mesh_view(std::span(coords, 4), {}).error().message(),
            "invalid input: vertices length (4) is not a multiple of 3");

  double v4[12] = {};
  int tri_a[3] = {0, 4, -1};
  int tri_b[3] = {0, 1, 2};
  CoACD_MeshData records[] = {{v4, 4, tri_b, 1}, {nullptr, 0, tri_b, 1}, {v4, 4, tri_a, 1}};
  EXPECT_EQ(parts_from_mesh_list(records, 0)->size(), 0u);
  EXPECT_EQ(parts_from_mesh_list(records, 1)->size(), 1u);
  EXPECT_EQ(parts_from_mesh_list(records, 2).error().message(),
            "invalid output: CoACD returned triangle index 0 out of bounds for 0 vertices");
  EXPECT_EQ(parts_from_mesh_list(records + 2, 1).error().message(),
            "invalid output: CoACD returned triangle index 4 out of bounds for 4 vertices");
  int tri_c[3] = {0, -1, 9};
  CoACD_MeshData neg_rec{v4, 4, tri_c, 1};
  EXPECT_EQ(parts_from_mesh_list(&neg_rec, 1).error().message(),
            "invalid output: CoACD returned negative index -1");
}

TEST(CoacdBackend, CubeDecomposesIntoOnePart) {
  bsd::MeshData cube;
  for (int k = 0; k < 8; ++k)
    cube.vertices.push_back(bsd::Vec3f{{float(k & 1), float((k >> 1) & 1), float((k >> 2) & 1)}});
  cube.triangles = bsd::VecArray<bsd::Vec3u>{{{0, 2, 1}}, {{1, 2, 3}}, {{4, 5, 6}}, {{5, 7, 6}},
                                             {{0, 1, 4}}, {{1, 5, 4}}, {{2, 6, 3}}, {{3, 6, 7}},
                                             {{0, 4, 2}}, {{2, 4, 6}}, {{1, 3, 5}}, {{3, 7, 5}}};
  auto parts = decompose_for_bake(MeshInput{cube.vertices, &*cube.triangles}, CoACDConfig{});
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].vertices.size(), 8u);
  CoACDConfig bad;
  bad.apx_mode = static_cast<bsd::CoACDApxMode>(2);
  auto failed = decompose_for_bake(MeshInput{cube.vertices, &*cube.triangles}, bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "CoACD decomposition failed: C++ exception: invalid approximation mode 2");
}

}  // namespace
