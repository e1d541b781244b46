// Scene files on disk to compiled models: a kvx pendulum loaded by full and
// bare name swings at its period, the model carries its file and visuals,
// and failures of the load and of the compile come back as LoadErrors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-core/model/options.h"
#include "kavelune/compile/model_components.h"
#include "kavelune/load/load_model.h"
#include "kavelune/step/frame_data.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/kvx_scenes.h"
#include "kavelune/testing/kvx_text.h"

namespace fs = std::filesystem;
namespace km = kavelune_core::model;
using kavelune_core::AnySet;
using kavelune_core::Real;
using namespace kavelune;

namespace {

class LoadModel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv_model_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_;
};

struct InDirectory {
  explicit InDirectory(const fs::path& dir) : old(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old); }
  fs::path old;
};

// A 1 kg bob 1 m below a hinge about Y, 1e-4 kg m^2 about itself.
const std::string kPendulum = kavelune::testing::world_json(R"({"bodies": [{"link": {"name": "bob",
    "joints": [{"name": "hinge", "type_": "Revolute", "axis": [0, 1, 0]}],
    "geoms": [{"shape": "Sphere", "size": [0.02, 0, 0], "position": [0, 0, -1],
      "inertial": {"mass": 1, "diag_inertia": [0.0001, 0.0001, 0.0001]}}]}}]})",
                                                            0.002);

// Upward zero crossings of the hinge angle, interpolated within the step.
double period(const AnySet& model, AnySet& world) {
  const double dt = model.get<km::Options>().timestep;
  world.get_mut<kavelune_core::data::DofKinematics>().dof_pos.at(0) = Real(0.05);
  std::vector<double> crossings;
  double prev = 0.05;
  for (int n = 1; n <= 20000 && crossings.size() < 3; ++n) {
    step_world(model, world);
    const double q = world.get<kavelune_core::data::DofKinematics>().dof_pos[0];
    if (prev < 0 && q >= 0) crossings.push_back(dt * (n - 1 + prev / (prev - q)));
    prev = q;
  }
  return crossings.size() == 3 ? (crossings[2] - crossings[0]) / 2 : 0;
}

}  // namespace

TEST_F(LoadModel, PendulumFileSwingsAtItsPeriodByFullAndBareName) {
  const fs::path file = write("pendulum.json", kPendulum);
  auto full = load_model_from_file(file);
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->get<FileInfo>().path, file);
  EXPECT_TRUE(full->try_get<Visuals>());

  AnySet world = km::new_world_data(*full);
  forward_world(*full, world);
  EXPECT_FALSE(world.try_get<FrameData>()) << "a forward pass keeps no timing";
  // 1 kg at 1 m plus 1e-4 kg m^2 about the bob: T = 2 pi sqrt(1.0001 / 9.81).
  const double t = period(*full, world);
  EXPECT_NEAR(t, 2.006, 0.005 * 2.006);
  const std::uint32_t steps = world.get<FrameData>().step_count;
  EXPECT_GT(steps, 2u * 2.006 / full->get<km::Options>().timestep);
  step_world(*full, world);
  EXPECT_EQ(world.get<FrameData>().step_count, steps + 1);

  InDirectory cwd(dir_);
  auto bare = load_model_from_file("pendulum.json");
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_NE(bare->get<km::ModelUid>().value, full->get<km::ModelUid>().value);
  AnySet w2 = km::new_world_data(*bare);
  EXPECT_NEAR(period(*bare, w2), t, 1e-9);
}

TEST_F(LoadModel, FromTextCompilesWithoutAFile) {
  auto m =
      load_model_from_str(std::nullopt, kavelune::testing::kvx_box_on_plane_json(), SceneKind::Kvx);
  ASSERT_FALSE(m);  // a kvx document needs a path to name its form
  auto named = load_model_from_str(dir_ / "box.json", kavelune::testing::kvx_box_on_plane_json(),
                                   SceneKind::Kvx);
  ASSERT_TRUE(named) << named.error().text();
  EXPECT_EQ(named->get<FileInfo>().path, dir_ / "box.json");
}

TEST_F(LoadModel, HeightFieldFilesResolveBesideTheScene) {
  // 2 x 3 samples 2, 4, 6 (each row) at scale 10.
  std::string bytes(8 + 24, '\0');
  const std::uint32_t dims[2] = {2, 3};
  std::memcpy(bytes.data(), dims, 8);
  const float samples[6] = {2, 4, 6, 2, 4, 6};
  std::memcpy(bytes.data() + 8, samples, 24);
  fs::create_directories(dir_ / "terrain");
  write("terrain/ground.hfield", bytes);
  const std::string scene =
      R"({"name":"t","assets":{"hfields":{"ground":{"ncol":3,"nrow":2,"size":[1,1],
      "height_scale":10,"source_type":{"Path":{"path":"terrain/ground.hfield"}}}}}})";
  auto m = load_model_from_file(write("scene.json", scene));
  ASSERT_TRUE(m) << m.error().text();
  const auto& h = m->get<km::HFieldAssets>().items.at(0);
  EXPECT_EQ(h.name, "ground");
  EXPECT_EQ(h.heights, (std::vector<Real>{0, 5, 10, 0, 5, 10}));

  write("short.json",
        std::string(scene).replace(scene.find("terrain/ground.hfield"), 21, "terrain/none.hfield"));
  auto missing = load_model_from_file(dir_ / "short.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, LoadError::Kind::Compile);
  EXPECT_TRUE(missing.error().text().starts_with("Asset loading failed: read_to_buf failed: "))
      << missing.error().text();
}

TEST_F(LoadModel, CompileFailuresAreCompileLoadErrors) {
  const std::string scene = R"({"name":"c","hierarchy":{"bodies":[{"link":{"name":"a",
      "joints":[{"name":"j","type_":"Revolute","axis":[0,0,0]}],
      "geoms":[{"shape":"Sphere","size":[0.1,0,0]}]}}]}})";
  auto r = load_model_from_file(write("bad.json", scene));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, LoadError::Kind::Compile);
  EXPECT_FALSE(r.error().text().empty());

  for (const char* name : {"scene.XML", "model"}) {
    auto e = load_model_from_file(dir_ / name);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, LoadError::Kind::InvalidExtension) << name;
  }
}

TEST_F(LoadModel, DescriptorsBuildAgainstTheirSourceDirectory) {
  struct Case {
    const char* what;
    std::function<void(World&)> edit;
    std::string text;
  };
  const Case cases[] = {
      {"splat on a missing cloud",
       [](World& w) {
         brevant_scene_descriptor::GaussianSplat s;
         s.name = "wing";
         s.asset = "ghost";
         w.hierarchy.bodies.at(0).link.gaussian_splats.push_back(s);
       },
       "Gaussian splat 'wing' references unknown asset 'ghost'."},
      {"unnamed splat", [](World& w) { w.hierarchy.gaussian_splats.push_back({}); },
       "Gaussian splat '<unnamed>' references unknown asset ''."},
      {"root as source path", [](World& w) { w.source_path = "/"; }, "Path has no parent: /"},
  };
  for (const Case& c : cases) {
    auto w = load_world_from_file(write("box.json", kavelune::testing::kvx_box_on_plane_json()));
    ASSERT_TRUE(w) << w.error().text();
    c.edit(*w);
    auto m = build_model_from_descriptor(std::move(*w));
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.error().text(), c.text) << c.what;
  }
  World plain;
  auto m = build_model_from_descriptor(std::move(plain));
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_FALSE(m->contains<FileInfo>());
}
