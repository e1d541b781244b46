// Root kvx files with their includes merged into one validated world: names
// and poses of included copies, composed placements, settings taken over,
// what never arrives, and the merge failures with their texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "kvx-loader/reader.h"

using namespace kvx_loader;
namespace fs = std::filesystem;

namespace {

// Simulation options with the given timestep, in the record's array form.
std::string sim(double dt) {
  return fmt::format(
      R"({},null,100,0.001,2,"PGS",false,false,false,false,false,false,false,true,true,null,null,null)",
      dt);
}

constexpr const char* kActuator =
    R"({"name":"x","actuator_type":"Motor","target":{"Joint":"hinge"},"gear":[1,0,0,0,0,0]})";

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv_reader_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }
  std::expected<World, LoadError> load(const fs::path& root) {
    auto& reader = common_compiler::file_asset_reader();
    auto bytes = reader.read(root);
    if (!bytes) return std::unexpected(LoadError::io_error(bytes.error()));
    auto doc = parse_kvx_json_document(*bytes, root);
    if (!doc) return std::unexpected(doc.error());
    return load_kvx_includes(std::move(*doc), root, reader);
  }
  // A world of one body whose root link `link` has a hinge.
  static std::string body_world(const std::string& link, const std::string& extra = "") {
    return fmt::format(
        R"({{"name":"w","hierarchy":{{"bodies":[{{"link":{{"name":"{}",)"
        R"("joints":[{{"name":"hinge","type_":"Revolute","axis":[0,1,0]}}]}}}}]}}{}}})",
        link, extra);
  }

  fs::path dir_;
};

const brevant_scene_descriptor::Link* link_named(const World& w, const std::string& name) {
  for (const auto& b : w.hierarchy.bodies) {
    if (b.link.name == name) return &b.link;
    for (const auto& c : b.link.children) {
      if (c.name == name) return &c;
    }
  }
  return nullptr;
}

}  // namespace

TEST_F(Reader, CopiesAtTheirPosesComposedPlacementsAndSettings) {
  write("arm.json", body_world("base", R"(,"keyframes":[{"name":"home"}],"simulate_option":[)" +
                                           sim(0.004) + "]"));
  write("tip.json", body_world("tip"));
  // outer.json sits at (0, 2, 0) turned 90 degrees about z; its include g at
  // (1, 0, 0) in its own frame lands at (0, 3, 0) in the root's.
  write(
      "outer.json",
      R"({"includes":[{"path":"tip.json","name":"g","position":[1,0,0],"use_simulate_option":true}],)"
      R"("kvx":{"simulate_option":[)" +
          sim(0.008) + "]}}");
  const float h = std::sqrt(0.5f);
  const fs::path root = write(
      "scene.json",
      fmt::format(
          R"({{"includes":[)"
          R"({{"path":"arm.json","name":"left","position":[-1,0,0]}},)"
          R"({{"path":"arm.json","name":"right","position":[1,0,0],"use_simulate_option":true}},)"
          R"({{"path":"outer.json","name":"arm","position":[0,2,0],"orientation":[0,0,{0},{0}]}}],)"
          R"("kvx":{{"name":"scene","keyframes":[{{"name":"rest"}}],"simulate_option":[{1}]}}}})",
          h, sim(0.001)));
  auto w = load(root);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(w->name, "scene");
  EXPECT_EQ(w->source_path, root);
  ASSERT_EQ(w->hierarchy.bodies.size(), 3u);
  const auto* left = link_named(*w, "base//left");
  const auto* right = link_named(*w, "base//right");
  const auto* tip = link_named(*w, "tip//arm/g");
  ASSERT_TRUE(left && right && tip);
  EXPECT_EQ(left->local_translation, (brevant_scene_descriptor::Vec3f{{-1, 0, 0}}));
  EXPECT_EQ(right->local_translation, (brevant_scene_descriptor::Vec3f{{1, 0, 0}}));
  EXPECT_NEAR(tip->local_translation[0], 0.0f, 1e-6);
  EXPECT_NEAR(tip->local_translation[1], 3.0f, 1e-6);
  EXPECT_NEAR(tip->local_translation[2], 0.0f, 1e-6);
  EXPECT_NEAR(tip->local_rotation.z(), h, 1e-6);
  EXPECT_NEAR(tip->local_rotation.w(), h, 1e-6);
  EXPECT_EQ(tip->joints.at(0).name, std::optional<std::string>("hinge//arm/g"));
  // right's options replaced the root's; g's switch is on but its parent's
  // is off, so the switch composed along the chain is off.
  EXPECT_EQ(w->simulate_option.timestep, 0.004f);
  ASSERT_EQ(w->keyframes.size(), 1u);
  EXPECT_EQ(w->keyframes[0].name, std::optional<std::string>("rest"));
}

TEST_F(Reader, TheLastSimulateOptionTakenOverWins) {
  write("a.json", R"({"name":"a","simulate_option":[)" + sim(0.002) + "]}");
  write("b.json", R"({"name":"b","simulate_option":[)" + sim(0.005) + "]}");
  const fs::path root = write(
      "scene.json",
      R"({"includes":[{"path":"a.json","use_simulate_option":true},{"path":"b.json","use_simulate_option":true}],"kvx":{}})");
  auto w = load(root);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(w->simulate_option.timestep, 0.005f);
}

TEST_F(Reader, ADiamondLoadsTheSharedFileOnceUnderEachPath) {
  write("leaf.json", body_world("leaf"));
  write("b.json", R"({"includes":[{"path":"leaf.json","name":"l"}],"kvx":{"name":"b"}})");
  write("c.json", R"({"includes":[{"path":"leaf.json","name":"l"}],"kvx":{"name":"c"}})");
  const fs::path root = write(
      "scene.json", R"({"includes":[{"path":"b.json"},{"path":"c.json"}],"kvx":{"name":"s"}})");
  auto w = load(root);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_TRUE(link_named(*w, "leaf//b/l"));
  EXPECT_TRUE(link_named(*w, "leaf//c/l"));
}

TEST_F(Reader, MergeFailuresNameTheClashAndTheChain) {
  write("motor.json", body_world("base", std::string(R"(,"actuators":[)") + kActuator + "]"));
  const std::string mesh =
      R"({"assets":{"meshes":{"arm.stl":{"source":{"Path":{"path":"arm.stl"}}}}}})";
  write("one/arm.json", mesh);
  write("two/arm.json", mesh);
  write("loop.json", R"({"includes":[{"path":"scene.json"}],"kvx":{}})");
  const fs::path root = dir_ / "scene.json";
  const std::string d = dir_.native();
  using K = LoadError::Kind;
  struct Case {
    const char* includes;
    K kind;
    std::string text;
  };
  const Case cases[] = {
      // One file twice under one name: its names clash in the merge.
      {R"({"path":"motor.json","name":"a"},{"path":"motor.json","name":"a"})", K::Parse,
       "Failed to merge kvx: Duplicate actuator name found: `x//a`, at indices 0 and 1"
       "\nInclude chain:\n" +
           d + "/scene.json\n -> " + d + "/motor.json"},
      // Two files giving different assets under one suffixed key.
      {R"({"path":"one/arm.json","name":"r"},{"path":"two/arm.json","name":"r"})", K::Parse,
       "Failed to merge kvx: asset `arm.stl//r` differs from the asset already under that name"
       "\nInclude chain:\n" +
           d + "/scene.json\n -> " + d + "/two/arm.json"},
      {R"({"path":"loop.json"})", K::CycleInclude,
       "Cycle include detected:\n" + d + "/scene.json\n -> " + d + "/loop.json\n -> " + d +
           "/scene.json"},
  };
  for (const Case& c : cases) {
    write("scene.json", fmt::format(R"({{"includes":[{}],"kvx":{{}}}})", c.includes));
    auto w = load(root);
    ASSERT_FALSE(w) << c.includes;
    EXPECT_EQ(w.error().kind, c.kind) << c.includes;
    EXPECT_EQ(w.error().text(), c.text);
  }
  // The same file twice under one name with only assets: the equal asset is
  // kept once.
  write(
      "scene.json",
      R"({"includes":[{"path":"one/arm.json","name":"r"},{"path":"one/arm.json","name":"r"}],"kvx":{}})");
  auto same = load(root);
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_EQ(same->assets.meshes.size(), 1u);
}

TEST_F(Reader, AUrdfRobotIncludedAlongTwoPathsLoadsTwice) {
  write("arm.urdf", R"(<robot name="arm"><link name="base"><inertial><mass value="1"/>)"
                    R"(<inertia ixx="1" iyy="1" izz="1" ixy="0" ixz="0" iyz="0"/></inertial>)"
                    R"(</link></robot>)");
  write("a.json", R"({"includes":[{"path":"arm.urdf","name":"arm"}],"kvx":{"name":"a"}})");
  write("b.json", R"({"includes":[{"path":"arm.urdf","name":"arm","position":[0,1,0]}],)"
                  R"("kvx":{"name":"b"}})");
  const fs::path root = write(
      "scene.json", R"({"includes":[{"path":"a.json"},{"path":"b.json"}],"kvx":{"name":"s"}})");
  auto w = load(root);
  ASSERT_TRUE(w) << w.error().text();
  const auto* a = link_named(*w, "base//a/arm");
  const auto* b = link_named(*w, "base//b/arm");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->local_translation, (brevant_scene_descriptor::Vec3f{{0, 1, 0}}));
}

// An MJCF robot included into a kvx scene as "r" at (1, 0, 0): its links
// move 1 m along x and take the suffix "//r"; the robot file, entered on the
// stack by the include, is not taken for a cycle when the MJCF load enters it.
TEST_F(Reader, AnMjcfRobotIncludedUnderANameAndAPose) {
  write("robot.xml", R"(<mujoco model="robot"><compiler angle="radian" autolimits="true"/>
  <worldbody>
    <body name="base" pos="0 0 .5"><freejoint name="root"/><geom size=".1"/>
      <body name="arm" pos=".25 0 0"><joint name="j" range="-1 1"/><geom size=".05"/></body>
    </body>
  </worldbody>
</mujoco>)");
  const fs::path root = write(
      "scene.json",
      R"({"includes":[{"path":"robot.xml","name":"r","position":[1,0,0]}],"kvx":{"name":"scene"}})");
  auto w = load(root);
  ASSERT_TRUE(w) << w.error().text();
  const auto* base = link_named(*w, "base//r");
  const auto* arm = link_named(*w, "arm//r");
  ASSERT_TRUE(base && arm);
  EXPECT_EQ(base->local_translation, (brevant_scene_descriptor::Vec3f{{1, 0, 0.5f}}));
  EXPECT_EQ(arm->local_translation, (brevant_scene_descriptor::Vec3f{{0.25f, 0, 0}}));
  EXPECT_EQ(arm->joints.at(0).name, std::optional<std::string>("j//r"));
  EXPECT_EQ(w->hierarchy.bodies.at(0).free->name, std::optional<std::string>("root//r"));
}

// An MJCF robot whose <include> or <model> names the kvx scene including it
// closes a cycle across formats: the MJCF load shares the walk's stack.
TEST_F(Reader, AChainBackAcrossFormatsIsACycle) {
  const std::string d = dir_.native();
  struct Case {
    const char* robot;
  } cases[] = {
      {R"(<mujoco><include file="scene.json"/><worldbody/></mujoco>)"},
      {R"(<mujoco><asset><model name="s" file="scene.json"/></asset><worldbody/></mujoco>)"},
  };
  for (const Case& c : cases) {
    write("robot.xml", c.robot);
    const fs::path root =
        write("scene.json", R"({"includes":[{"path":"robot.xml","name":"r"}],"kvx":{}})");
    auto w = load(root);
    ASSERT_FALSE(w) << c.robot;
    EXPECT_EQ(w.error().kind, LoadError::Kind::CycleInclude) << c.robot;
    EXPECT_EQ(w.error().text(), "Cycle include detected:\n" + d + "/scene.json\n -> " + d +
                                    "/robot.xml\n -> " + d + "/scene.json\nInclude chain:\n" + d +
                                    "/scene.json\n -> " + d + "/robot.xml")
        << c.robot;
  }
}
