// The mesh importers end to end: every format from generated meshes, the
// route table, naming and material resolution.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common-compiler/mesh/group.h"
#include "common-compiler/mesh/import.h"
#include "common-compiler/testing/mesh_fixtures.h"

namespace {

using namespace common_compiler;
namespace bsd = brevant_scene_descriptor;
namespace fx = mesh_fixtures;

std::vector<std::uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

struct Bounds {
  std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
};
Bounds bounds_of(const auto& points) {
  Bounds b;
  for (const auto& p : points) {
    for (std::size_t k = 0; k < 3; ++k) {
      b.lo[k] = std::min(b.lo[k], p[k]);
      b.hi[k] = std::max(b.hi[k], p[k]);
    }
  }
  return b;
}

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("kavel-mesh-import-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::vector<std::uint8_t>& b) const {
    std::ofstream(path_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

TEST(MeshImport, EveryFormatKeepsCountsAndBounds) {
  TempDir dir;
  struct Shape {
    const char* name;
    fx::Mesh mesh;
  };
  const std::vector<Shape> shapes = {{"cube", fx::cube({2, 1, 0.5f})}, {"sphere", fx::sphere()}};
  ASSERT_EQ(shapes[1].mesh.triangles.size(), 1000u);
  for (const Shape& s : shapes) {
    const std::size_t nt = s.mesh.triangles.size();
    const Bounds want = bounds_of(s.mesh.positions);
    auto glb = fx::gltf(s.mesh, fx::GltfForm::Glb);
    auto glb_meshopt = fx::gltf(s.mesh, fx::GltfForm::GlbMeshopt);
    auto with_bin = fx::gltf(s.mesh, fx::GltfForm::ExternalBin, std::string(s.name) + ".bin");
    dir.write(std::string(s.name) + ".bin", with_bin.bin);
    struct Case {
      std::string path;
      std::vector<std::uint8_t> bytes;
      std::size_t vertices;  // STL and COLLADA keep corners per facet
      std::string key;
    };
    const std::string base = (dir.path() / s.name).string();
    const std::vector<Case> cases = {
        {"a.stl", fx::binary_stl(s.mesh), 3 * nt, "0"},
        {"a.STL", bytes_of(fx::ascii_stl(s.mesh)), 3 * nt, "0"},
        {"a.obj", bytes_of(fx::obj({{s.name, s.mesh}})), fx::used_vertices(s.mesh), s.name},
        {"a.dae", bytes_of(fx::collada(s.mesh, "red", {1, 0, 0, 1})), 3 * nt, "geo"},
        {"a.gltf", fx::gltf(s.mesh, fx::GltfForm::DataUri).bytes, s.mesh.positions.size(), "0/0"},
        {base + ".gltf", with_bin.bytes, s.mesh.positions.size(), "0/0"},
        {"a.glb", glb.bytes, s.mesh.positions.size(), "0/0"},
        {"a.GLB", glb_meshopt.bytes, s.mesh.positions.size(), "0/0"},
    };
    std::optional<bsd::MeshData> plain;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(s.name) + " " + c.path);
      auto model = import_mesh_file(c.bytes, c.path);
      ASSERT_TRUE(model) << model.error().text();
      ASSERT_EQ(model->meshes.size(), 1u);
      const ImportedMesh* m = model->meshes.find(c.key);
      ASSERT_NE(m, nullptr) << model->meshes.keys()[0];
      EXPECT_EQ(m->mesh.vertices.size(), c.vertices);
      ASSERT_TRUE(m->mesh.triangles);
      EXPECT_EQ(m->mesh.triangles->size(), nt);
      for (const auto& t : *m->mesh.triangles)
        for (auto i : t.c) ASSERT_LT(i, m->mesh.vertices.size());
      const Bounds got = bounds_of(m->mesh.vertices);
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(got.lo[k], want.lo[k], 1e-6);
        EXPECT_NEAR(got.hi[k], want.hi[k], 1e-6);
      }
      if (c.path == "a.glb") plain = m->mesh;
      if (c.path == "a.GLB") {
        EXPECT_EQ(m->mesh.vertices, plain->vertices);
        EXPECT_EQ(m->mesh.triangles, plain->triangles);
        EXPECT_EQ(m->mesh.normal, plain->normal);
        EXPECT_EQ(m->mesh.texcoord, plain->texcoord);
      }
    }
  }
}

TEST(MeshImport, RouteByExactExtension) {
  const auto stl = fx::binary_stl(fx::cube({1, 1, 1}));
  for (const char* ok : {"part.stl", "part.STL", "dir.v2/part.stl"}) {
    EXPECT_TRUE(import_mesh_file(stl, ok)) << ok;
  }
  for (const char* bad : {"part.Stl", "part", ".stl", "dir/..", "part.ply", "part.stl.bak"}) {
    auto r = import_mesh_file(stl, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, LoadError::Kind::InvalidExtension);
    EXPECT_EQ(r.error().text(), std::string("Invalid extension: ") + bad);
  }
  // Both glTF spellings reach the glTF reader, whose error names its route.
  for (const char* p : {"scene.glb", "scene.gltf", "scene.GLTF"}) {
    auto r = import_mesh_file(bytes_of("{"), p);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("invalid content: <")) << r.error().text();
  }
  // A path that is not valid text is shown with U+FFFD.
  auto r = import_mesh_file(stl, std::string("m\xff.x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Invalid extension: m\xEF\xBF\xBD.x");
}

TEST(MeshImport, ObjNamesAndTextureCoordinates) {
  const std::string tri = "f 1/1 2/1 3/1\n";
  const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.75\n";
  struct Case {
    std::string text;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {head + "o cube\n" + tri + "o cube\n" + tri + "o \n" + tri, {"cube", "cube_1", "model_2"}},
      {head + "o model_0\n" + tri + "o \n" + tri, {"model_0", "model_1"}},
      {head + "o \n" + tri + "o model_0\n" + tri, {"model_0_0", "model_0"}},
      {head + tri, {"unnamed_object"}},
  };
  for (const Case& c : cases) {
    auto model = import_mesh_file(bytes_of(c.text), "m.obj");
    ASSERT_TRUE(model) << model.error().text();
    EXPECT_EQ(model->meshes.keys(), c.keys);
    EXPECT_EQ(model->name, "m.obj");
  }
  auto model = import_mesh_file(bytes_of(head + tri), "m.obj");
  const auto& uv = *model->meshes.find("unnamed_object")->mesh.texcoord;
  EXPECT_EQ(uv[0], (bsd::Vec2f{{0.25f, 0.25f}}));

  auto empty = import_mesh_file(bytes_of("v 0 0 0\n"), "dir/empty.obj");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "Empty OBJ file:dir/empty.obj");
}

TEST(MeshImport, ObjQuadsAndTwoObjects) {
  const fx::Mesh cube = fx::cube({2, 1, 0.5f});
  const fx::Mesh ball = fx::sphere(8, 5);
  auto model = import_mesh_file(bytes_of(fx::obj({{"box", cube}, {"ball", ball}}, 1)), "q.obj");
  ASSERT_TRUE(model) << model.error().text();
  EXPECT_EQ(model->meshes.keys(), (std::vector<std::string>{"box", "ball"}));
  const auto& box = model->meshes.find("box")->mesh;
  EXPECT_EQ(box.vertices.size(), 24u);
  EXPECT_EQ(box.triangles->size(), 12u);
  EXPECT_EQ(box.normal->size(), 24u);
  EXPECT_EQ(model->meshes.find("ball")->mesh.vertices.size(), fx::used_vertices(ball));
}

TEST(MeshImport, StlModelResolvesWithoutMaterial) {
  auto model = import_mesh_file(fx::binary_stl(fx::cube({1, 1, 1})), "x/part.stl");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->name, "0");
  EXPECT_EQ(model->meshes.keys(), std::vector<std::string>{"0"});
  auto resolved = resolve_imported_model(std::move(*model));
  ASSERT_TRUE(resolved);
  ASSERT_EQ(resolved->size(), 1u);
  EXPECT_EQ((*resolved)[0].name, "0");
  EXPECT_FALSE((*resolved)[0].material);
  EXPECT_FALSE((*resolved)[0].texture);
}

TEST(MeshImport, ResolutionCopiesAndMissingNames) {
  const auto make = [] {
    ImportedModel m;
    m.name = "robot.dae";
    bsd::Material steel;
    steel.name = "Steel";
    steel.texture_name = "t.png";
    steel.layers.push_back(bsd::Layer{std::string("absent.png"), bsd::MaterialRole::Normal});
    m.materials["Steel"] = steel;
    bsd::Material orphan;
    orphan.texture_name = "nowhere.png";  // named by no mesh: never looked at
    m.materials["orphan"] = orphan;
    bsd::Texture t;
    t.name = "t.png";
    m.textures["t.png"] = t;
    m.meshes.insert("a", {bsd::MeshData{}, std::string("Steel")});
    m.meshes.insert("b", {bsd::MeshData{}, std::string("Steel")});
    m.meshes.insert("c", {bsd::MeshData{}, std::nullopt});
    return m;
  };
  auto ok = resolve_imported_model(make());
  ASSERT_TRUE(ok) << ok.error().text();
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[1].material->name, "Steel");
  EXPECT_EQ((*ok)[1].texture->name, "t.png");
  EXPECT_FALSE((*ok)[2].material);

  struct Case {
    std::function<void(ImportedModel&)> edit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](ImportedModel& m) {
         m.meshes.insert("b", {bsd::MeshData{}, std::string("steel")});
       },
       "Material `steel` not found in robot.dae"},
      {[](ImportedModel& m) { m.textures.clear(); }, "Texture `t.png` not found in robot.dae"},
  };
  for (const Case& c : cases) {
    ImportedModel m = make();
    c.edit(m);
    auto r = convert_imported_meshes(std::move(m));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
  // Re-inserting a key keeps its place.
  ImportedModel m = make();
  m.meshes.insert("a", {bsd::MeshData{}, std::nullopt});
  EXPECT_EQ(m.meshes.keys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(m.meshes.find("a")->material);
}

TEST(MeshImport, GroupingRefusesAnIncompleteLastGroup) {
  auto v3 = group<3>(std::vector<float>{1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(v3);
  EXPECT_EQ((*v3)[1], (bsd::Vec3f{{4, 5, 6}}));
  auto v2 = group<2>(std::vector<float>{0.25f, 0.5f});
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->size(), 1u);
  EXPECT_TRUE(group<3>(std::vector<std::uint32_t>{})->empty());
  auto bad = group<3>(std::vector<std::uint32_t>{0, 1, 2, 3});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "list of 4 values does not split into groups of 3");
}

}  // namespace
