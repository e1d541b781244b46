// Documents written the way real robot and scene files are: every MJCF tool
// accepts them, so they must load here too (or fail where a file is really
// wrong), through the whole load: splice, read, defaults, checks, compile.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "kavel-log/testing/log_check.h"
#include "mjcf-parser/testing/memory_reader.h"
#include "mjcf2kvx/compile.h"

namespace mjcf2kvx {
namespace {

namespace bsd = brevant_scene_descriptor;
using kavel_log::Level;
using kavel_log::testing::ExpectLog;
using mjcf_parser::testing::MemoryReader;

constexpr float kInf = std::numeric_limits<float>::infinity();

const char* kOneOf =
    "expected one of `body`, `replicate`, `frame`, `geom`, `site`, `gsplat`, `light`, `camera`, "
    "`attach`";

struct Row {
  const char* item;
  std::string doc;
  std::string error;  // empty: the document loads
  const char* warn_target = nullptr;
  const char* warning = nullptr;  // pinned: it must come, once
  std::function<void(const bsd::World&)> check = nullptr;
};

const bsd::Link& first_link(const bsd::World& w) {
  return w.hierarchy.bodies.at(0).link;
}

TEST(MjcfRealFiles, EachDocumentLoadsOrFailsAsStated) {
  const Row rows[] = {
      {"numbers", R"(<mujoco><compiler angle="radian"/><worldbody>
        <body pos=" .5  1.

          -.25 "><joint range="-.5 +.5"/><geom size=" 1e-3 " rgba=".5	.25 1. 1"/></body>
        </worldbody></mujoco>)",
       "", nullptr, nullptr,
       [](const bsd::World& w) {
         EXPECT_EQ(first_link(w).local_translation.c, (std::array<float, 3>{0.5f, 1, -0.25f}));
         EXPECT_EQ(first_link(w).joints.at(0).pos_limit.lower, -0.5f);
         EXPECT_EQ(first_link(w).geoms.at(0).size[0], 0.001f);
       }},
      {"numbers", "<mujoco>\n<worldbody>\n<geom size=\"..5\"/></worldbody></mujoco>",
       R"(geom@size: invalid type: string "..5", expected f32 at line: 3)"},
      {"unnamed assets",
       R"(<mujoco><asset><texture type="skybox" builtin="flat" width="8"/>
         <texture type="skybox" builtin="gradient" width="8"/></asset></mujoco>)",
       ""},
      {"unnamed assets",
       "<mujoco>\n<asset>\n<texture name=\"t\" type=\"2d\" builtin=\"flat\" width=\"2\" "
       "height=\"2\"/>\n<texture name=\"t\" type=\"2d\" builtin=\"flat\" width=\"2\" "
       "height=\"2\"/>\n</asset></mujoco>",
       "Duplicate texture name found: `t`, at line: 3 and at line: 4"},
      {"unnamed assets", "<mujoco>\n<asset>\n<material rgba=\"1 0 0 1\"/>\n</asset></mujoco>", "",
       "mjcf2kvx::compile::assets", "a material without a name is ignored at line: 3",
       [](const bsd::World& w) { EXPECT_TRUE(w.assets.materials.empty()); }},
      {"unnamed assets",
       "<mujoco>\n<asset>\n<material name=\"m\"/>\n<material name=\"m\"/>\n</asset></mujoco>",
       "Duplicate material name found: `m`, at line: 3 and at line: 4"},
      {"emission", R"(<mujoco><asset><material name="m" rgba="1 .5 0 .5" emission=".5"/>
         <material name="n" emission="0 1 0 1"/></asset></mujoco>)",
       "", nullptr, nullptr,
       [](const bsd::World& w) {
         EXPECT_EQ(w.assets.materials.at("m").emissive.rgba,
                   (std::array<float, 4>{0.5f, 0.25f, 0, 0.5f}));
         EXPECT_EQ(w.assets.materials.at("n").emissive.rgba, (std::array<float, 4>{0, 1, 0, 1}));
       }},
      {"emission", "<mujoco>\n<asset>\n<material name=\"m\" emission=\"1 2\"/></asset></mujoco>",
       "emission should hold one or four numbers, found 2 at line: 3"},
      {"emission", "<mujoco>\n<asset>\n<material name=\"m\" emission=\"-1\"/></asset></mujoco>",
       "emission should be greater than or equal 0: -1 at line: 3"},
      {"headlight", R"(<mujoco><visual><headlight active="0" diffuse="1 1 1"/></visual></mujoco>)",
       "", nullptr, nullptr,
       [](const bsd::World& w) {
         EXPECT_EQ(w.visual.head_light.color, (std::array<float, 3>{0.4f, 0.4f, 0.4f}));
       }},
      {"headlight", R"(<mujoco><visual><headlight active="1" diffuse="1 1 1"/></visual></mujoco>)",
       "", nullptr, nullptr,
       [](const bsd::World& w) {
         EXPECT_EQ(w.visual.head_light.color, (std::array<float, 3>{1, 1, 1}));
       }},
      {"headlight",
       R"(<mujoco><visual><headlight active="false" diffuse="1 1 1"/></visual></mujoco>)", "",
       nullptr, nullptr,
       [](const bsd::World& w) {
         EXPECT_EQ(w.visual.head_light.color, (std::array<float, 3>{0.4f, 0.4f, 0.4f}));
       }},
      {"headlight", R"(<mujoco><visual><headlight active="true"/></visual></mujoco>)", ""},
      {"headlight", "<mujoco>\n<visual>\n<headlight active=\"on\"/></visual></mujoco>",
       R"(headlight@active: invalid type: string "on", expected a boolean at line: 3)"},
      // The compiled layout: a nested free joint welds, so it has no
      // coordinates; the root's free joint (7) and the hinge (1) do.
      {"keyframe", R"(<mujoco><worldbody><body><freejoint/><geom size=".1"/>
         <body><freejoint/><geom size=".1"/></body>
         <body><joint/><geom size=".1"/></body></body></worldbody>
         <keyframe><key name="k" qpos="0 0 1 1 0 0 0 .5" qvel="0 0 0 0 0 0 1"/></keyframe>
         </mujoco>)",
       "", nullptr, nullptr,
       [](const bsd::World& w) {
         EXPECT_EQ(w.keyframes.at(0).dof_pos, (std::vector<float>{0, 0, 1, 0, 0, 0, 1, 0.5f}));
       }},
      {"keyframe",
       "<mujoco><worldbody><body><freejoint/><geom size=\".1\"/>\n"
       "<body><freejoint/><geom size=\".1\"/></body></body></worldbody>\n"
       "<keyframe>\n<key name=\"k\" qpos=\"0 0 1 1 0 0 0 0 0 1 1 0 0 0\"/></keyframe></mujoco>",
       "keyframe:Some(\"k\") qpos:14 must have same length as num_dof_pos:7 at line: 4"},
      {"keyframe",
       "<mujoco><worldbody><body><joint/><geom size=\".1\"/></body></worldbody>\n"
       "<keyframe><key name=\"k\" ctrl=\"1\"/></keyframe></mujoco>",
       "Keyframe k ctrl length 1 does not match model actuators 0"},
      {"limited", R"(<mujoco><compiler autolimits="true"/><worldbody><body>
         <joint limited="false" range="-1 1"/><joint range="-1 1"/><geom size=".1"/>
         </body></worldbody></mujoco>)",
       "", nullptr, nullptr,
       [](const bsd::World& w) {
         EXPECT_EQ(first_link(w).joints.at(0).pos_limit.lower, -kInf);
         EXPECT_EQ(first_link(w).joints.at(0).pos_limit.upper, kInf);
         EXPECT_LT(first_link(w).joints.at(1).pos_limit.upper, 1);
       }},
      {"error lines",
       "<mujoco>\n<worldbody>\n<frame>\n<geom size=\".1\"/>\n<joint/>\n</frame>\n"
       "</worldbody></mujoco>",
       std::string("$value: unknown variant `joint`, ") + kOneOf + " at line: 5"},
      {"error lines",
       "<mujoco>\n<worldbody>\n<body>\n<freejoint/>\n<geom size=\".1\"/>\n"
       "<freejoint/>\n</body></worldbody></mujoco>",
       "body: duplicate field `freejoint` at line: 6"},
      {"error lines",
       "<mujoco>\n<worldbody>\n<body>\n<geom size=\".1\"/>\n<inertial mass=\"1\"\n"
       "  diaginertia=\"1 1 1\"/>\n</body></worldbody></mujoco>",
       "inertial: missing field `@pos` at line: 6"},
      {"error lines",
       "<mujoco>\n<worldbody>\n<body>\n<geom size=\".1\"/>\n<cylinder/>\n"
       "</body></worldbody></mujoco>",
       std::string("$value: unknown variant `cylinder`, ") + kOneOf + " at line: 5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.item) + ": " + row.doc);
    std::optional<ExpectLog> warned;
    if (row.warning) warned.emplace(Level::Warn, row.warn_target, row.warning);
    MemoryReader reader;
    auto w = load_mjcf_bytes(row.doc, std::nullopt, reader);
    if (!row.error.empty()) {
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().text(), row.error);
      continue;
    }
    ASSERT_TRUE(w) << w.error().text();
    if (row.check) row.check(*w);
    if (warned) {
      EXPECT_EQ(warned->count(), 1);
    }
  }
}

// An unknown element is reported at its own start tag (the line where the
// tag ends), not at the element read before it nor at the last element
// inside it; an unknown attribute at its element's tag.
TEST(MjcfRealFiles, UnknownElementsAreReportedAtTheirOwnTag) {
  const ExpectLog warned(Level::Warn, "mjcf_parser",
                         "These fields are not support yet, will be ignored:\n"
                         "body@foo at line: 3\nbone at line: 10\nskin at line: 9\n"
                         "joint@bar at line: 15");
  MemoryReader reader;
  auto w = load_mjcf_bytes(
      "<mujoco>\n<worldbody>\n<body foo=\"1\">\n<joint name=\"j\"/><geom size=\".1\"/>\n"
      "</body></worldbody>\n"
      "<asset>\n<material name=\"m\"/>\n<skin\n file=\"x\">\n<bone body=\"b\"/>\n</skin>\n"
      "</asset>\n<tendon>\n<fixed>\n<joint joint=\"j\" coef=\"1\" bar=\"2\"/>\n"
      "</fixed></tendon></mujoco>",
      std::nullopt, reader);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(warned.count(), 1);
}

// A robot file with an unnamed skybox included into a scene that brings its
// own: the common layout of a robot and the scene it stands in.
TEST(MjcfRealFiles, IncludedRobotAndItsSceneBothBringAnUnnamedSkybox) {
  MemoryReader reader;
  reader.files["scene.xml"] = R"(<mujoco model="scene">
  <include file="robot/robot.xml"/>
  <asset><texture type="skybox" builtin="gradient" width="16"/></asset>
  <worldbody><geom type="plane" size="0 0 1"/></worldbody>
</mujoco>)";
  reader.files["robot/robot.xml"] = R"(<mujoco model="robot">
  <asset><texture type="skybox" builtin="flat" width="8"/>
    <material name="red" rgba="1 0 0 1"/></asset>
  <worldbody><body name="base" pos="0 0 .5"><freejoint/><geom size=".1" material="red"/></body>
  </worldbody>
</mujoco>)";
  auto w = load_mjcf_file("scene.xml", reader);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(first_link(*w).name, "base");
  EXPECT_EQ(w->assets.skybox, "");
  ASSERT_TRUE(w->assets.textures.contains(""));
  EXPECT_TRUE(std::holds_alternative<bsd::TextureSource::Gradient>(
      w->assets.textures.at("").source.value));  // the scene's, the last one
  EXPECT_TRUE(w->assets.materials.contains("red"));
}

// Numbers written the short ways (".5", "1.", "-.25", "+2", "1e-1") in
// positions, sizes, ranges and colours come out exactly as written.
TEST(MjcfRealFiles, ShortNumberFormsLoadExact) {
  MemoryReader reader;
  auto w = load_mjcf_bytes(R"(<mujoco><compiler angle="radian" autolimits="true"/>
  <worldbody>
    <body name="b" pos=".5 -.25 1.">
      <joint name="j" axis="0 1. 0" range="-.75 +.5" damping=".5"/>
      <inertial pos="0 0 .25" mass="+2." diaginertia=".5 .5 .25"/>
      <geom type="box" size=".5 .25 1e-1" pos="-.5 0 .125" rgba=".5 .25 .125 1."
            friction=".5 .005 1e-4"/>
    </body>
  </worldbody>
</mujoco>)",
                           std::nullopt, reader);
  ASSERT_TRUE(w) << w.error().text();
  const bsd::Link& b = first_link(*w);
  EXPECT_EQ(b.local_translation.c, (std::array<float, 3>{0.5f, -0.25f, 1.0f}));
  const bsd::Joint& j = b.joints.at(0);
  EXPECT_EQ(j.pos_limit.lower, -0.75f);
  EXPECT_EQ(j.pos_limit.upper, 0.5f);
  EXPECT_EQ(j.axis, (bsd::Vec3f{{0, 1, 0}}));
  EXPECT_EQ(b.inertial.mass, 2.0f);
  EXPECT_EQ(b.inertial.diag_inertia, (bsd::Vec3f{{0.5f, 0.5f, 0.25f}}));
  const bsd::Geometry& g = b.geoms.at(0);
  EXPECT_EQ(g.size, (std::array<float, 3>{0.5f, 0.25f, 0.1f}));
  EXPECT_EQ(g.position.c, (std::array<float, 3>{-0.5f, 0, 0.125f}));
  EXPECT_EQ(g.visual.color, (bsd::Color{{0.5f, 0.25f, 0.125f, 1}}));
  EXPECT_EQ(g.physics_material.friction, (std::array<float, 3>{0.5f, 0.005f, 0.0001f}));
}

}  // namespace
}  // namespace mjcf2kvx
