// <attach>: copies of other MJCF files (their `model` assets) grafted into
// the body tree with prefixed names, their asset paths rebased onto the
// directory of the model file.

#include <gtest/gtest.h>

#include "mjcf-parser/testing/memory_reader.h"
#include "mjcf2kvx/compile.h"

namespace mjcf2kvx {
namespace {

namespace bsd = brevant_scene_descriptor;
using mjcf_parser::testing::MemoryReader;

// Two hinges, a mesh under meshdir and a motor.
constexpr const char* kArm = R"(<mujoco model="arm">
  <compiler meshdir="meshes" angle="radian" autolimits="true"/>
  <option timestep="0.001" gravity="0 0 -1"/>
  <asset><mesh file="link.stl"/></asset>
  <worldbody>
    <body name="shoulder" pos="0 0 1">
      <joint name="j1" axis="0 1 0" range="-1 1"/>
      <geom type="mesh" mesh="link"/>
      <body name="hand" pos="0 0 -.5"><joint name="j2"/><geom size=".05"/></body>
    </body>
  </worldbody>
  <actuator><motor name="m" joint="j1"/></actuator>
</mujoco>)";

class MjcfAttach : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_.files["arm/arm.xml"] = kArm;
    reader_.files["arm/meshes/link.stl"] = "solid";
  }
  std::expected<bsd::World, common_compiler::LoadError> load(const std::string& scene) {
    reader_.files["scene.xml"] = scene;
    return load_mjcf_file("scene.xml", reader_);
  }
  std::string error_of(const std::string& scene) {
    auto w = load(scene);
    return w ? "loaded" : w.error().text();
  }
  MemoryReader reader_;
};

TEST_F(MjcfAttach, TwoPrefixedCopiesWithRebasedMeshes) {
  auto w = load(R"(<mujoco>
  <compiler autolimits="true"/>
  <asset><model name="arm" file="arm/arm.xml"/></asset>
  <worldbody>
    <body name="torso" pos="0 0 1"><freejoint/><geom size=".1"/>
      <attach model="arm" prefix="l_"/>
      <frame pos="0 -1 0"><attach model="arm" prefix="r_"/></frame>
    </body>
  </worldbody>
  <actuator><motor name="wrist" joint="l_j2"/></actuator>
  <keyframe><key name="k" qpos="0 0 1 1 0 0 0 .1 .2 .3 .4"/></keyframe>
</mujoco>)");
  ASSERT_TRUE(w) << w.error().text();
  const bsd::Link& torso = w->hierarchy.bodies.at(0).link;
  ASSERT_EQ(torso.children.size(), 2u);
  const bsd::Link& l = torso.children[0];
  const bsd::Link& r = torso.children[1];
  EXPECT_EQ(l.name, "l_shoulder");
  EXPECT_EQ(r.name, "r_shoulder");
  EXPECT_EQ(l.local_translation.c, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(r.local_translation.c, (std::array<float, 3>{0, -1, 1}));
  EXPECT_EQ(l.joints.at(0).name, "l_j1");
  EXPECT_EQ(l.joints.at(0).pos_limit.upper, 1.0f);  // the model's own radian range
  EXPECT_EQ(r.children.at(0).name, "r_hand");
  EXPECT_EQ(r.children.at(0).joints.at(0).name, "r_j2");

  // Each copy's mesh under its prefixed key, its file found from the scene.
  ASSERT_EQ(w->assets.meshes.size(), 2u);
  for (const char* key : {"l_link", "r_link"}) {
    const auto& src = std::get<bsd::MeshSource::Path>(w->assets.meshes.at(key).source.value);
    EXPECT_EQ(src.path, "arm/meshes/link.stl") << key;
  }
  EXPECT_EQ(l.geoms.at(0).mesh, "l_link");

  // The document's actuator first, then each copy's, on prefixed joints.
  ASSERT_EQ(w->actuators.size(), 3u);
  EXPECT_EQ(w->actuators[0].name, "wrist");
  EXPECT_EQ(w->actuators[1].name, "l_m");
  EXPECT_EQ(w->actuators[2].name, "r_m");
  // The keyframe counts the attached hinges: 7 + 4.
  EXPECT_EQ(w->keyframes.at(0).dof_pos.size(), 11u);
  // The options are the document's, whatever the attached file says.
  reader_.files["plain.xml"] = "<mujoco/>";
  auto plain = load_mjcf_file("plain.xml", reader_);
  ASSERT_TRUE(plain);
  EXPECT_EQ(w->simulate_option, plain->simulate_option);
}

TEST_F(MjcfAttach, ABodySubtreeAndAnEmptyPrefix) {
  auto w = load(R"(<mujoco><asset><model file="arm/arm.xml"/></asset>
  <worldbody><attach model="arm" body="hand" prefix=""/></worldbody></mujoco>)");
  ASSERT_TRUE(w) << w.error().text();
  // Keyed by the model's own name; only the hand arrives, names unchanged.
  ASSERT_EQ(w->hierarchy.bodies.size(), 1u);
  EXPECT_EQ(w->hierarchy.bodies[0].link.name, "hand");
  EXPECT_TRUE(w->hierarchy.bodies[0].link.children.empty());
}

// An attach inside a replicate is copied with it, and so is what acts on
// the attached joints.
TEST_F(MjcfAttach, InsideAReplicate) {
  auto w = load(R"(<mujoco><asset><model name="arm" file="arm/arm.xml"/></asset>
  <worldbody><replicate count="2" sep="_" offset="1 0 0">
    <attach model="arm" prefix="a/"/></replicate></worldbody></mujoco>)");
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_EQ(w->hierarchy.bodies.size(), 2u);
  EXPECT_EQ(w->hierarchy.bodies[0].link.name, "a/shoulder_0");
  EXPECT_EQ(w->hierarchy.bodies[1].link.name, "a/shoulder_1");
  EXPECT_EQ(w->hierarchy.bodies[1].link.local_translation.c, (std::array<float, 3>{1, 0, 1}));
  ASSERT_EQ(w->actuators.size(), 2u);
  EXPECT_EQ(w->actuators[0].name, "a/m_0");
  EXPECT_EQ(w->actuators[1].name, "a/m_1");
  EXPECT_EQ(std::get<bsd::ActuatorTarget::Joint>(w->actuators[1].target.value).value, "a/j1_1");
}

TEST_F(MjcfAttach, Failures) {
  const std::string model = R"(<asset><model name="arm" file="arm/arm.xml"/></asset>)";
  EXPECT_EQ(error_of("<mujoco>" + model +
                     R"(<worldbody><attach model="ARM" prefix="a"/></worldbody></mujoco>)"),
            "Attach model 'ARM' not found in assets");
  EXPECT_EQ(error_of(R"(<mujoco><worldbody><attach model="arm" prefix="a"/></worldbody></mujoco>)"),
            "Attach model 'arm' not found in assets");
  EXPECT_EQ(
      error_of("<mujoco>" + model +
               R"(<worldbody><attach model="arm" body="nope" prefix="a"/></worldbody></mujoco>)"),
      "Link 'nope' not found in the world arm");
  // The same prefix twice clashes in the merge.
  EXPECT_EQ(error_of("<mujoco>" + model +
                     R"(<worldbody><attach model="arm" prefix="a"/><attach model="arm" prefix="a"/>
                     </worldbody></mujoco>)"),
            "Duplicate joint name found: `aj1`, in link 'ashoulder' and link 'ashoulder'");
  // A model file that attaches the file attaching it.
  reader_.files["arm/arm.xml"] =
      R"(<mujoco model="arm"><asset><model name="s" file="../scene.xml"/></asset></mujoco>)";
  EXPECT_EQ(error_of("<mujoco>" + model + "</mujoco>"),
            "Cycle include detected:\nscene.xml\n -> arm/arm.xml\n -> scene.xml");
  EXPECT_EQ(error_of(R"(<mujoco><asset><model file="none.xml"/></asset></mujoco>)"),
            "read_to_buf failed: none.xml: No such file");
}

}  // namespace
}  // namespace mjcf2kvx
