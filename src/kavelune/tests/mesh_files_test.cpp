// Asset files through the compile: a kvx scene whose box is a mesh file of
// each format rests on a plane carrying its weight, file materials reach the
// model under "<path>#<name>", each distinct file is read and imported once,
// unreadable or malformed files fail naming the file, and height-field
// files join the inline ones in table order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "common-compiler/testing/mesh_fixtures.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/query.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-hl/model/mesh_model_set.h"
#include "kavelune/assets/mesh_assets.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/load/load_scene.h"
#include "kavelune/step/world_step.h"

namespace kavelune {
namespace {

namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace fx = mesh_fixtures;
using kavelune_core::AnySet;
using kavelune_core::Real;

class MeshFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv_meshfiles_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "meshes");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, std::string_view bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p;
  }
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // A scene of a plane and a free body whose one geom is the mesh file at
  // `mesh` (relative to the scene), its centre `z` above the plane.
  std::expected<AnySet, kavelune_hl::CompileError> compile_scene(const std::string& mesh,
                                                                 double z = 0.1) {
    const fs::path scene = write(
        "scene.json",
        fmt::format(
            R"({{"name":"s","assets":{{"meshes":{{"box":{{"source":{{"Path":{{"path":"{}"}}}}}}}}}},)"
            R"("hierarchy":{{"geoms":[{{"name":"ground","shape":"InfinitePlane","size":[0,0,0],)"
            R"("inertial":{{"mass":0}}}}],"bodies":[{{"free":{{"friction_loss":0,"armature":0}},)"
            R"("link":{{"name":"box","local_translation":[0,0,{}],)"
            R"("geoms":[{{"name":"g","shape":"Mesh","mesh":"box"}}]}}}}]}}}})",
            mesh, z));
    auto world = load_world_from_file(scene);
    if (!world) {
      ADD_FAILURE() << world.error().text();
      return std::unexpected(kavelune_hl::CompileError::scene(world.error().text()));
    }
    world->hierarchy.geoms[0].collision_mask = bsd::CollisionMask::collide_with_all();
    world->simulate_option.timestep = 0.002f;
    world->simulate_option.friction_model = 4;
    return compile_model(std::move(*world));
  }

  fs::path dir_;
};

// The vertical contact force on link 0, averaged over a second after two
// seconds of settling.
double resting_force(AnySet& model) {
  model.get_mut<kavelune_collision::ContactModel>().contact_forces_report = true;
  AnySet world = km::new_world_data(model);
  for (int n = 0; n < 1000; ++n) step_world(model, world);
  const auto map = kavelune_collision::geom_map(model);
  double force = 0;
  for (int n = 0; n < 500; ++n) {
    step_world(model, world);
    std::array<Real, 6> out{};
    const km::Index link[] = {0};
    if (!kavelune_collision::link_net_contact_forces(map, model, world, link, out)) return 0;
    force += out[2] / 500;
  }
  return force;
}

TEST_F(MeshFiles, ABoxOfEveryFormatRestsOnThePlane) {
  const fx::Mesh box = fx::cube({0.2f, 0.2f, 0.2f});
  const fx::GltfFile ext = fx::gltf(box, fx::GltfForm::ExternalBin, "box.bin");
  write("meshes/box.bin", ext.bin);
  struct Row {
    std::string file;
    std::vector<std::uint8_t> bytes;
  };
  auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const Row rows[] = {
      {"box.stl", fx::binary_stl(box)},
      {"ascii.STL", bytes(fx::ascii_stl(box))},
      {"box.obj", bytes(fx::obj({{"box", box}}, 1))},
      {"box.dae", bytes(fx::collada(box, "red", {1, 0, 0, 1}))},
      {"uri.gltf", fx::gltf(box, fx::GltfForm::DataUri).bytes},
      {"bin.gltf", ext.bytes},
      {"box.glb", fx::gltf(box, fx::GltfForm::Glb).bytes},
      {"packed.glb", fx::gltf(box, fx::GltfForm::GlbMeshopt).bytes},
  };
  const double weight = 8 * 9.81;  // a 0.2 m cube of density 1000
  for (const Row& r : rows) {
    write("meshes/" + r.file, r.bytes);
    auto model = compile_scene("meshes/" + r.file);
    ASSERT_TRUE(model) << r.file << ": " << model.error().message();
    EXPECT_NEAR(resting_force(*model), weight, 0.01 * weight) << r.file;
    if (r.file == "box.dae") {
      const auto& set = model->get<kavelune_hl::MeshModelSet>();
      const std::string key = (dir_ / "meshes/box.dae").string() + "#red";
      ASSERT_TRUE(set.materials.contains(key)) << key;
      EXPECT_EQ(set.materials.at(key).color.rgba, (std::array<float, 4>{1, 0, 0, 1}));
    }
  }
}

TEST_F(MeshFiles, EachDistinctFileIsReadAndImportedOnce) {
  struct Counting final : common_compiler::AssetReader {
    std::vector<fs::path> reads;
    std::expected<common_compiler::Bytes, kavel_utils::PathError> read(const fs::path& p) override {
      reads.push_back(p);
      return common_compiler::file_asset_reader().read(p);
    }
    bool exists(const fs::path& p) override {
      return common_compiler::file_asset_reader().exists(p);
    }
  } reader;
  write("meshes/x.stl", fx::binary_stl(fx::cube({1, 1, 1})));
  MeshTable table;
  table["a"].source.value = bsd::MeshSource::Path{"meshes/x.stl", {}};
  table["b"].source.value = bsd::MeshSource::Path{"meshes/../meshes/x.stl", {}};
  bsd::MeshData inline_mesh;
  inline_mesh.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
  inline_mesh.triangles.emplace();
  inline_mesh.triangles->push_back({{0, 1, 2}});
  table["c"].source.value = bsd::MeshSource::Buffer{inline_mesh};
  auto loaded = load_mesh_assets(dir_, table, reader);
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(reader.reads, (std::vector<fs::path>{dir_ / "meshes/x.stl"}));
  ASSERT_EQ(loaded->meshes.size(), 3u);
  EXPECT_EQ(loaded->meshes[0].source, loaded->meshes[1].source);
  EXPECT_EQ(loaded->sources.size(), 2u);
  EXPECT_EQ(loaded->sources.at(loaded->meshes[0].source).at(0).data.vertices.size(), 36u);

  // Only buffers: nothing is read.
  reader.reads.clear();
  MeshTable buffers{{"c", table["c"]}};
  ASSERT_TRUE(load_mesh_assets(dir_, buffers, reader));
  EXPECT_TRUE(reader.reads.empty());

  // A cache handed over without the file.
  FileCache empty;
  auto missing = convert_mesh_assets(dir_, table, empty);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "Invalid path `" + (dir_ / "meshes/x.stl").string() + "`: failed to load file");
}

TEST_F(MeshFiles, UnreadableAndMalformedFilesFailTheCompileNamingThem) {
  write("meshes/short.stl", std::string(90, 'x'));
  write("meshes/empty.obj", "v 0 0 0\n");
  const std::string d = dir_.string();
  struct Row {
    const char* mesh;
    std::string start;
  };
  const Row rows[] = {
      {"meshes/absent.stl",
       "Asset loading failed: read_to_buf failed: " + d + "/meshes/absent.stl: "},
      {"meshes/empty.obj", "Asset loading failed: Empty OBJ file:" + d + "/meshes/empty.obj"},
      {"meshes/short.stl", "Asset loading failed: "},
  };
  for (const Row& r : rows) {
    auto model = compile_scene(r.mesh);
    ASSERT_FALSE(model) << r.mesh;
    EXPECT_TRUE(model.error().message().starts_with(r.start))
        << r.mesh << ": " << model.error().message();
  }
}

TEST_F(MeshFiles, HeightFieldFilesJoinInlineOnesInTableOrder) {
  // 2 rows x 3 columns of 2, 4, 6: scaled by 10 to 0, 5, 10.
  std::string bin;
  auto put = [&](const auto& v) { bin.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(std::uint32_t{2});
  put(std::uint32_t{3});
  for (float h : {2.f, 4.f, 6.f, 2.f, 4.f, 6.f}) put(h);
  write("ground.hfield", bin);
  auto source = [](bsd::HFieldSourceType::Path p) {
    bsd::HFieldSource a;
    a.size = {1, 1};
    a.height_scale = 10;
    a.source_type.value = std::move(p);
    return a;
  };
  bsd::World w;
  w.simulate_option.timestep = 0.002f;
  w.source_path = dir_ / "scene.json";
  w.assets.hfields["b_file"] = source({"ground.hfield", {}});
  bsd::HFieldSource inline_field;
  inline_field.nrow = inline_field.ncol = 2;
  inline_field.size = {1, 1};
  inline_field.height_scale = 1;
  inline_field.source_type.value = bsd::HFieldSourceType::Buffer{{0, 1, 0, 1}, "a"};
  w.assets.hfields["a_inline"] = inline_field;
  auto model = compile_model(w);
  ASSERT_TRUE(model) << model.error().message();
  const auto& items = model->get<km::HFieldAssets>().items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "a_inline");
  EXPECT_EQ(items[1].name, "b_file");
  EXPECT_EQ(items[1].heights, (std::vector<Real>{0, 5, 10, 0, 5, 10}));

  w.assets.hfields["b_file"] = source({"absent.hfield", {}});
  auto missing = compile_model(w);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with(
      "Asset loading failed: read_to_buf failed: " + (dir_ / "absent.hfield").string() + ": "))
      << missing.error().message();
}

}  // namespace
}  // namespace kavelune
