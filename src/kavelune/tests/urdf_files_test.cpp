// URDF files through the compile: a visual shape weighs nothing and touches
// nothing, a link without <inertial> weighs what its collision shapes do, a
// moving link left without mass is refused in URDF terms, and a mesh of an
// unknown package fails the build showing the URI it came from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kavel-log/testing/log_check.h"
#include "kavelune-collision/query.h"
#include "kavelune-core/model/scene.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/load/load_scene.h"

namespace kavelune {
namespace {

namespace fs = std::filesystem;
namespace km = kavelune_core::model;
using kavelune_core::AnySet;

class UrdfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv_urdf_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::expected<AnySet, kavelune_hl::CompileError> compile_urdf(const std::string& text) {
    const fs::path p = dir_ / "robot.urdf";
    std::ofstream(p, std::ios::binary) << text;
    auto world = load_world_from_file(p);
    if (!world) {
      ADD_FAILURE() << world.error().text();
      return std::unexpected(kavelune_hl::CompileError::scene(world.error().text()));
    }
    return compile_model(std::move(*world));
  }

  fs::path dir_;
};

constexpr const char* kBox = "<geometry><box size='1 1 1'/></geometry>";

TEST_F(UrdfFiles, VisualsAddNoMassAndNoContact) {
  const std::string shapes = std::string("<visual>") + kBox + "</visual><collision>" + kBox +
                             "</collision><visual><origin xyz='0 0 3'/>" + kBox + "</visual>";
  struct Row {
    std::string inertial;
    double mass;
  };
  const Row rows[] = {
      {"", 1000.0},  // the collision box alone, at density 1000
      {"<inertial><mass value='3'/><inertia ixx='1' ixy='0' ixz='0' iyy='1' iyz='0' "
       "izz='1'/></inertial>",
       3.0},
  };
  for (const Row& r : rows) {
    auto model =
        compile_urdf("<robot name='r'><link name='box'>" + r.inertial + shapes + "</link></robot>");
    ASSERT_TRUE(model) << model.error().message();
    double total = 0;  // over every low-level link, the world's included
    for (const km::LinkInertia& l : model->get<km::LinkInertias>().items) total += l.mass;
    EXPECT_NEAR(total, r.mass, 1e-3 * r.mass) << r.inertial;
    // Collisions come first: one collider for it, none for either visual.
    const auto map = kavelune_collision::geom_map(*model);
    ASSERT_EQ(map.geom_colliders.size(), 3u);
    EXPECT_EQ(map.geom_colliders[0].second, 1u);
    EXPECT_EQ(map.geom_colliders[1].second, 0u);
    EXPECT_EQ(map.geom_colliders[2].second, 0u);
  }
}

TEST_F(UrdfFiles, AMovingLinkWithOnlyVisualsIsRefusedInUrdfTerms) {
  auto model = compile_urdf(std::string("<robot name='r'><link name='base'><collision>") + kBox +
                            "</collision></link><link name='arm'><visual>" + kBox +
                            "</visual></link><joint name='j' type='continuous'><parent "
                            "link='base'/><child link='arm'/></joint></robot>");
  ASSERT_FALSE(model);
  EXPECT_EQ(
      model.error().message(),
      "Dynamic link \"arm\" must have positive mass, got 0: it has no inertial and only shapes "
      "that neither collide nor weigh anything (in a URDF: no <inertial> and no collision shape)");
}

TEST_F(UrdfFiles, AMeshOfAnUnknownPackageFailsShowingItsUri) {
  kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn, "urdf2kvx",
                                       "unknown package `nowhere` in package://nowhere/x.stl");
  auto model = compile_urdf(
      "<robot name='r'><link name='l'><collision><geometry><mesh "
      "filename='package://nowhere/x.stl'/></geometry></collision></link></robot>");
  EXPECT_EQ(warned.count(), 1);
  ASSERT_FALSE(model);
  const std::string text = model.error().message();
  EXPECT_NE(text.find("package://nowhere/x.stl"), std::string::npos) << text;
  EXPECT_NE(text.find((dir_ / "nowhere/x.stl").string()), std::string::npos) << text;
}

}  // namespace
}  // namespace kavelune
