#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common-compiler/mesh/obj.h"
#include "common-compiler/mesh/stl.h"
#include "kavel-log/testing/log_check.h"

namespace {

using namespace common_compiler;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::uint8_t> binary_stl(const std::vector<std::array<float, 12>>& facets,
                                     std::uint32_t declared, std::size_t extra = 0) {
  std::vector<std::uint8_t> b(84, 0);
  std::memcpy(b.data() + 80, &declared, 4);
  for (const auto& f : facets) {
    const std::size_t at = b.size();
    b.resize(at + 50, 0);
    std::memcpy(b.data() + at, f.data(), 48);
  }
  b.resize(b.size() + extra, 0xAB);
  return b;
}

TEST(StlReader, BinaryFacetsAreNotWeldedAndNormalsFollowTheSumRule) {
  // Two triangles sharing an edge, normals (0,0,1): kept.
  const auto b = binary_stl(
      {{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0}}, 2, 7);
  auto m = read_stl_mesh(b);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "0");
  EXPECT_EQ(m->vertices.size(), 6u);
  ASSERT_EQ(m->triangles->size(), 2u);
  EXPECT_EQ((*m->triangles)[1], (brevant_scene_descriptor::Vec3u{{3, 4, 5}}));
  ASSERT_TRUE(m->normal);
  EXPECT_EQ((*m->normal)[4][2], 1.0f);
  // A -x facet alone sums to -1: no normals.
  auto neg = read_stl_mesh(binary_stl({{-1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}}, 1));
  ASSERT_TRUE(neg);
  EXPECT_FALSE(neg->normal);
}

TEST(StlReader, NonFiniteBinaryNormalsComeFromTheCorners) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Four facets of a tetrahedron, three of them with unusable normals; the
  // expected normals are those of the counter-clockwise corners.
  const auto b = binary_stl({{nan, nan, nan, 0, 0, 0, 0, 1, 0, 1, 0, 0},  // -z
                             {nan, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},      // -y
                             {0, inf, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},      // -x
                             {0.57735f, 0.57735f, 0.57735f, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
                            4);
  kavel_log::testing::ExpectLog warned(
      kavel_log::Level::Warn, "common_compiler::mesh::stl",
      "STL file `t.stl`: 3 facets with a non-finite normal: 3 recomputed from the vertices");
  auto m = read_stl_mesh(b, "t.stl");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(warned.count(), 1);
  ASSERT_TRUE(m->normal);
  ASSERT_EQ(m->normal->size(), 12u);
  using V = brevant_scene_descriptor::Vec3f;
  const V want[4] = {{{0, 0, -1}}, {{0, -1, 0}}, {{-1, 0, 0}}, {{0.57735f, 0.57735f, 0.57735f}}};
  for (std::size_t v = 0; v < 12; ++v) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((*m->normal)[v][k], want[v / 3][k], 1e-6) << v;
  }

  // Corners that are not finite either leave nothing to keep.
  const auto d = binary_stl(
      {{nan, 0, 0, nan, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}}, 2);
  kavel_log::testing::ExpectLog dropped(kavel_log::Level::Warn, "common_compiler::mesh::stl",
                                        ": 1 facet with a non-finite normal: 1 dropped");
  auto k = read_stl_mesh(d);
  ASSERT_TRUE(k);
  EXPECT_EQ(dropped.count(), 1);
  EXPECT_EQ(k->vertices.size(), 3u);
  EXPECT_EQ(k->triangles->size(), 1u);
}

TEST(StlReader, BinarySizeIsCheckedBeforeAnythingIsSized) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  std::vector<Case> cases = {
      {std::vector<std::uint8_t>(83, 0), "failed to fill whole buffer"},
      {binary_stl({}, 0xFFFFFFFFu), "failed to fill whole buffer"},
      {binary_stl({{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}}, 2), "failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    auto m = read_stl_mesh(c.bytes);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), c.error);
  }
  auto empty = read_stl_mesh(binary_stl({}, 0));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->vertices.empty());
  EXPECT_FALSE(empty->normal);
}

TEST(StlReader, AsciiFormAndItsErrors) {
  const std::string good =
      "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
      "   vertex 0 1 0\n  endloop\n endfacet\nendsolid t\n";
  auto m = read_stl_mesh(bytes_of(good));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->vertices.size(), 3u);
  EXPECT_EQ(m->vertices[1][0], 1.0f);

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"solid t\n", "EOF while expecting facet or endsolid."},
      {"solid t\nfoo\n", "invalid facet header: foo"},
      {"solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n", "EOF while expecting vertex"},
      {"solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 x 0\n",
       "vertex f32 f32 f32, got vertex 0 x 0"},
      {"solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 nan 0\n",
       "expected finite f32, got nan which is Nan"},
      {"solid t\nfacet normal 0 0 1\nouterloop\n", "expected outer loop, got outerloop"},
      {"solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\n",
       "EOF while expecting endloop"},
  };
  for (const auto& [text, error] : bad) {
    auto r = read_stl_mesh(bytes_of(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error);
  }
}

TEST(ObjReader, SingleIndexVerticesFlipVAndNameModels) {
  const std::string text =
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0.25 0.75\nvn 0 0 1\n"
      "o a\nf 1/1/1 2/1/1 3/1/1\nf 2/1/1 4/1/1 3/1/1\n"
      "o a\nf 1 2 4\n"
      "o \nf 1 2 3 4\n";
  auto models = read_obj_models(bytes_of(text));
  ASSERT_TRUE(models) << models.error();
  ASSERT_EQ(models->size(), 3u);
  EXPECT_EQ((*models)[0].positions.size(), 12u);  // four distinct (v, vt, vn) triples
  EXPECT_EQ((*models)[2].indices.size(), 6u);     // quad triangulated

  std::set<std::string> reserved, used;
  for (const auto& m : *models)
    if (!m.name.empty()) reserved.insert(m.name);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < models->size(); ++i)
    names.push_back(unique_mesh_name((*models)[i].name, "model", i, used, reserved));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a_1", "model_2"}));

  auto mesh = obj_model_to_mesh_data((*models)[0], "a");
  ASSERT_TRUE(mesh);
  ASSERT_TRUE(mesh->texcoord);
  EXPECT_EQ((*mesh->texcoord)[0][1], 0.25f);
  EXPECT_TRUE(mesh->normal);
  EXPECT_FALSE((*models)[1].texcoords.size());
}

TEST(ObjReader, UnnamedFacesAndBadIndices) {
  auto m = read_obj_models(bytes_of("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[0].name, "unnamed_object");

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "face vertex index out of bounds"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/3 2/1 3/1\n", "face texcoord index out of bounds"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//2 2//1 3//1\n",
       "face normal index out of bounds"},
      {"v 0 0 0\nf 0 0 0\n", "face parse error"},
  };
  for (const auto& [text, error] : bad) {
    auto r = read_obj_models(bytes_of(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
  ObjModel broken{"x", {0, 0, 0}, {}, {}, {0, 0, 1}};
  auto mesh = obj_model_to_mesh_data(broken, "x");
  ASSERT_FALSE(mesh);
  EXPECT_EQ(mesh.error(), "face vertex index out of bounds");
}

TEST(UniqueMeshName, ReservedNamesAreSkipped) {
  std::set<std::string> reserved{"model_0"}, used;
  EXPECT_EQ(unique_mesh_name("", "model", 0, used, reserved), "model_0_0");
  EXPECT_EQ(unique_mesh_name("model_0", "model", 1, used, reserved), "model_0");
}

}  // namespace
