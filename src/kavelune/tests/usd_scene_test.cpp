// USD robots through the runtime's load, compiled and stepped: a UsdPhysics
// arm and a free box behave like their hand-written MJCF twin, a pendulum
// swings about its authored anchor, and a cube falls under the stage's
// gravity at the stage's rate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "kavel-log/testing/log_check.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/load/load_scene.h"
#include "kavelune/step/world_step.h"
#include "usd-reader/layer.h"
#include "usd-reader/testing/crate_writer.h"

namespace {

namespace fs = std::filesystem;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using kavelune_core::AnySet;

class UsdScene : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv_usd_" + std::to_string(::getpid()) + "_" +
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
  AnySet compile(const fs::path& p) {
    auto w = kavelune::load_world_from_file(p);
    EXPECT_TRUE(w.has_value()) << w.error().text();
    if (!w) return AnySet{};
    auto model = kavelune::compile_model(*w);
    EXPECT_TRUE(model) << model.error().message();
    return model ? std::move(*model) : AnySet{};
  }
  fs::path dir_;
};

// One link of the arm: its joint to the link above, its shape and inertia.
struct ArmLink {
  const char* joint;          // USD joint type
  const char* axis;           // physics:axis
  const char* rot1;           // physics:localRot1, w x y z
  const char* mj_axis;        // the same axis in the child frame, by hand
  double lower, upper;        // degrees (metres for the slide)
  double stiffness, damping;  // drive per degree (per metre); 0: no drive
  const char* usd_geom;
  const char* mj_geom;
  const char* principal;  // w x y z
};

constexpr const char* kOcta =
    "(0.05,0,0),(-0.05,0,0),(0,0.05,0),(0,-0.05,0),(0,0,0.05),(0,0,-0.05)";
constexpr const char* kOctaFaces = "0,2,4, 2,1,4, 1,3,4, 3,0,4, 2,0,5, 1,2,5, 3,1,5, 0,3,5";

const ArmLink kArm[] = {
    {"PhysicsRevoluteJoint", "Z", "(1, 0, 0, 0)", "0 0 1", -170, 170, 2, 0.2,
     R"(def Cube "g" (prepend apiSchemas = ["PhysicsCollisionAPI"]) { double size = 0.1 })",
     R"(<geom type="box" size="0.05 0.05 0.05"/>)", "(1, 0, 0, 0)"},
    {"PhysicsRevoluteJoint", "X", "(0.70710678, 0, 0, 0.70710678)", "0 1 0", -170, 170, 5, 0.5,
     R"(def Capsule "g" (prepend apiSchemas = ["PhysicsCollisionAPI"]) { double radius = 0.03
        double height = 0.1
        uniform token axis = "X" })",
     R"(<geom type="capsule" size="0.03 0.05" quat="0.70710678 0 0.70710678 0"/>)", "(1, 0, 0, 0)"},
    {"PhysicsRevoluteJoint", "Y", "(0.70710678, 0, 0, 0.70710678)", "-1 0 0", -170, 170, 4, 0.4,
     R"(def Sphere "g" (prepend apiSchemas = ["PhysicsCollisionAPI"]) { double radius = 0.04 })",
     R"(<geom type="sphere" size="0.04"/>)", "(0.9238795, 0, 0.3826834, 0)"},
    {"PhysicsPrismaticJoint", "Z", "(1, 0, 0, 0)", "0 0 1", -0.3, 0.3, 2000, 100,
     R"(def Mesh "g" (prepend apiSchemas = ["PhysicsCollisionAPI"]) {
        point3f[] points = [(0.05,0,0),(-0.05,0,0),(0,0.05,0),(0,-0.05,0),(0,0,0.05),(0,0,-0.05)]
        int[] faceVertexCounts = [3,3,3,3,3,3,3,3]
        int[] faceVertexIndices = [0,2,4, 2,1,4, 1,3,4, 3,0,4, 2,0,5, 1,2,5, 3,1,5, 0,3,5] })",
     R"(<geom type="mesh" mesh="octa"/>)", "(1, 0, 0, 0)"},
    {"PhysicsRevoluteJoint", "X", "(0.70710678, 0, 0.70710678, 0)", "0 0 -1", -160, 160, 3, 0.3,
     R"(def Sphere "g" (prepend apiSchemas = ["PhysicsCollisionAPI"]) { double radius = 0.03 })",
     R"(<geom type="sphere" size="0.03"/>)", "(1, 0, 0, 0)"},
    {"PhysicsRevoluteJoint", "Y", "(1, 0, 0, 0)", "0 1 0", -170, 170, 2, 0.2,
     R"(def Sphere "g" (prepend apiSchemas = ["PhysicsCollisionAPI"]) { double radius = 0.03 })",
     R"(<geom type="sphere" size="0.03"/>)", "(1, 0, 0, 0)"},
    {"PhysicsRevoluteJoint", "X", "(1, 0, 0, 0)", "1 0 0", -170, 170, 1, 0.1,
     R"(def Sphere "g" (prepend apiSchemas = ["PhysicsCollisionAPI"]) { double radius = 0.03 })",
     R"(<geom type="sphere" size="0.03"/>)", "(1, 0, 0, 0)"},
};
constexpr double kTop = 3.0, kGap = 0.3, kDeg = 0.017453292;

std::string strip_parens(std::string s) {
  std::erase(s, '(');
  std::erase(s, ')');
  std::replace(s.begin(), s.end(), ',', ' ');
  return s;
}

std::string arm_usda() {
  std::string s = R"(#usda 1.0
(
    upAxis = "Z"
)
def PhysicsScene "scene" (prepend apiSchemas = ["PhysxSceneAPI"]) {
    vector3f physics:gravityDirection = (0, 0, -1)
    float physics:gravityMagnitude = 9.81
    uint physxScene:timeStepsPerSecond = 500
}
def Xform "World" {
    def Plane "ground" (prepend apiSchemas = ["PhysicsCollisionAPI"]) {
        double width = 20
        double length = 20
    }
    def Xform "box" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"]) {
        double3 xformOp:translate = (5, 0, 0.15)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        float physics:mass = 1
        float3 physics:diagonalInertia = (0.0066667, 0.0066667, 0.0066667)
        def Cube "g" (prepend apiSchemas = ["PhysicsCollisionAPI"]) { double size = 0.2 }
    }
)";
  for (int i = 0; i < 7; ++i) {
    const ArmLink& l = kArm[i];
    const double z = kTop - kGap * (i + 1);
    s += fmt::format(
        R"(
    def Xform "arm{0}" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"]) {{
        double3 xformOp:translate = (0, 0, {1})
        uniform token[] xformOpOrder = ["xformOp:translate"]
        float physics:mass = {2}
        point3f physics:centerOfMass = (0.01, 0, -0.02)
        float3 physics:diagonalInertia = (0.01, 0.012, 0.008)
        quatf physics:principalAxes = {3}
        {4}
    }}
    def {5} "j{0}" ({6}) {{
        {7}rel physics:body1 = </World/arm{0}>
        uniform token physics:axis = "{8}"
        point3f physics:localPos0 = (0, 0, {9})
        point3f physics:localPos1 = (0, 0, 0.15)
        quatf physics:localRot0 = {10}
        quatf physics:localRot1 = {10}
        float physics:lowerLimit = {11}
        float physics:upperLimit = {12}
        {13}
    }}
)",
        i + 1, z, 1 + 0.1 * (i + 1), l.principal, l.usd_geom, l.joint,
        l.stiffness > 0
            ? fmt::format(R"(prepend apiSchemas = ["PhysicsDriveAPI:{}"])",
                          std::string(l.joint) == "PhysicsPrismaticJoint" ? "linear" : "angular")
            : std::string(),
        i == 0 ? std::string() : fmt::format("rel physics:body0 = </World/arm{}>\n        ", i),
        l.axis, i == 0 ? z + 0.15 : -0.15, l.rot1, l.lower, l.upper,
        l.stiffness > 0
            ? fmt::format("float drive:{0}:physics:stiffness = {1}\n        "
                          "float drive:{0}:physics:damping = {2}",
                          std::string(l.joint) == "PhysicsPrismaticJoint" ? "linear" : "angular",
                          l.stiffness, l.damping)
            : std::string());
  }
  return s + "}\n";
}

std::string arm_mjcf() {
  std::string bodies, close, actuators;
  for (int i = 0; i < 7; ++i) {
    const ArmLink& l = kArm[i];
    const bool slide = std::string(l.joint) == "PhysicsPrismaticJoint";
    const double s = slide ? 1 : kDeg;
    bodies += fmt::format(
        R"(<body name="arm{0}" pos="0 0 {1}">
  <joint name="j{0}" type="{2}" pos="0 0 0.15" axis="{3}" range="{4} {5}"/>
  <inertial pos="0.01 0 -0.02" mass="{6}" diaginertia="0.01 0.012 0.008" quat="{7}"/>
  {8}
)",
        i + 1, i == 0 ? kTop - kGap : -kGap, slide ? "slide" : "hinge", l.mj_axis,
        float(l.lower) * float(s), float(l.upper) * float(s), 1 + 0.1 * (i + 1),
        strip_parens(l.principal), l.mj_geom);
    close += "</body>\n";
    if (l.stiffness > 0) {
      actuators += fmt::format(R"(<position joint="j{}" kp="{}" kv="{}" ctrlrange="{} {}"/>)",
                               i + 1, float(l.stiffness) / float(s), float(l.damping) / float(s),
                               float(l.lower) * float(s), float(l.upper) * float(s));
    } else {
      actuators += fmt::format(R"(<motor joint="j{}"/>)", i + 1);
    }
  }
  return fmt::format(R"(<mujoco model="twin">
<compiler angle="radian" autolimits="true"/>
<option timestep="0.002" gravity="0 0 -9.81"/>
<default><joint solreflimit="-2500 -100"/><geom solref="-2500 -100"/></default>
<asset><mesh name="octa" vertex="{}" face="{}"/></asset>
<worldbody>
<geom type="plane" size="10 10 0.1"/>
{}{}
<body name="box" pos="5 0 0.15"><freejoint/>
  <inertial pos="0 0 0" mass="1" diaginertia="0.0066667 0.0066667 0.0066667"/>
  <geom type="box" size="0.1 0.1 0.1"/>
</body>
</worldbody>
<actuator>{}</actuator>
</mujoco>)",
                     strip_parens(kOcta), strip_parens(kOctaFaces), bodies, close, actuators);
}

// Released from one bent pose without control, the two models move alike.
TEST_F(UsdScene, ArmAndBoxMoveLikeTheirMjcfTwin) {
  AnySet usd = compile(write("robot.usda", arm_usda()));
  AnySet mj = compile(write("robot.xml", arm_mjcf()));
  ASSERT_TRUE(usd.try_get<km::LowPhyScene>() && mj.try_get<km::LowPhyScene>());
  const auto& su = usd.get<km::LowPhyScene>();
  const auto& sm = mj.get<km::LowPhyScene>();
  ASSERT_EQ(su.links.size(), sm.links.size());
  ASSERT_EQ(su.joints.size(), sm.joints.size());
  EXPECT_EQ(usd.get<kavelune_actuator::LowActuatorModel>().actuators.size(),
            mj.get<kavelune_actuator::LowActuatorModel>().actuators.size());
  EXPECT_EQ(usd.get<kavelune_actuator::LowActuatorModel>().actuators.size(), 7u);
  const auto& iu = usd.get<km::LinkInertias>().items;
  const auto& im = mj.get<km::LinkInertias>().items;
  ASSERT_EQ(iu.size(), im.size());
  for (std::size_t i = 0; i < iu.size(); ++i) EXPECT_NEAR(iu[i].mass, im[i].mass, 1e-6) << i;
  ASSERT_EQ(su.dof_limits.size(), sm.dof_limits.size());
  for (std::size_t i = 0; i < su.dof_limits.size(); ++i) {
    EXPECT_NEAR(su.dof_limits[i].lower, sm.dof_limits[i].lower, 1e-6) << i;
    EXPECT_NEAR(su.dof_limits[i].upper, sm.dof_limits[i].upper, 1e-6) << i;
  }
  EXPECT_EQ(usd.get<km::Options>().timestep, mj.get<km::Options>().timestep);

  AnySet wu = km::new_world_data(usd), wm = km::new_world_data(mj);
  for (AnySet* w : {&wu, &wm}) {
    auto& q = w->get_mut<kd::DofKinematics>().dof_pos;
    const double bent[] = {0.3, -0.4, 0.5, 0.02, -0.3, 0.4, -0.5};
    for (int i = 0; i < 7; ++i) q.at(i) = static_cast<kavelune_core::Real>(bent[i]);
  }
  kavelune::forward_world(usd, wu);
  kavelune::forward_world(mj, wm);
  const auto& au = wu.get<kd::DofWorldAxes>().axes;
  const auto& am = wm.get<kd::DofWorldAxes>().axes;
  ASSERT_EQ(au.size(), am.size());
  // Axis and anchor: the linear part is the axis moment about the origin.
  for (std::size_t i = 0; i < au.size(); ++i) EXPECT_NEAR(au[i], am[i], 1e-5) << i;

  const double h = usd.get<km::Options>().timestep;
  int step = 0;
  for (double t : {0.5, 1.0, 2.0}) {
    for (; step < static_cast<int>(std::lround(t / h)); ++step) {
      kavelune::step_world(usd, wu);
      kavelune::step_world(mj, wm);
    }
    const auto& qu = wu.get<kd::DofKinematics>().dof_pos;
    const auto& qm = wm.get<kd::DofKinematics>().dof_pos;
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(qu[i], qm[i], 1e-3) << "joint " << i << " at " << t;
    if (t == 0.5) {
      EXPECT_GT(std::fabs(qu[1] + 0.4), 0.05) << "the arm has moved";
    }
  }
  const auto& qu = wu.get<kd::DofKinematics>().dof_pos;
  const auto& qm = wm.get<kd::DofKinematics>().dof_pos;
  EXPECT_NEAR(qu.at(9), qm.at(9), 1e-4) << "box height";
  EXPECT_NEAR(qu.at(9), 0.1, 2e-3);
}

// Upward zero crossings of dof 0, interpolated within the step.
double swing_period(const AnySet& model, AnySet& world, double q0) {
  const double h = model.get<km::Options>().timestep;
  world.get_mut<kd::DofKinematics>().dof_pos.at(0) = static_cast<kavelune_core::Real>(q0);
  std::vector<double> up;
  double prev = q0;
  for (int n = 1; n <= 20000 && up.size() < 3; ++n) {
    kavelune::step_world(model, world);
    const double q = world.get<kd::DofKinematics>().dof_pos[0];
    if (prev < 0 && q >= 0) up.push_back(h * (n - 1 + prev / (prev - q)));
    prev = q;
  }
  return up.size() == 3 ? (up[2] - up[0]) / 2 : 0;
}

// The bob's origin is its centre of mass; the hinge is authored 1 m above it
// on the bob's side, so the bob swings at 2 pi sqrt(1 / 9.81) = 2.006 s.
TEST_F(UsdScene, PendulumSwingsAboutItsAuthoredAnchor) {
  AnySet model = compile(write("pendulum.usda", R"(#usda 1.0
def PhysicsScene "scene" { float physics:gravityMagnitude = 9.81
    vector3f physics:gravityDirection = (0, 0, -1) }
def Xform "bob" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"]) {
    float physics:mass = 1
    float3 physics:diagonalInertia = (1e-6, 1e-6, 1e-6)
}
def PhysicsRevoluteJoint "hinge" {
    rel physics:body1 = </bob>
    uniform token physics:axis = "Y"
    point3f physics:localPos0 = (0, 0, 1)
    point3f physics:localPos1 = (0, 0, 1)
}
)"));
  ASSERT_TRUE(model.try_get<km::Options>());
  AnySet world = km::new_world_data(model);
  EXPECT_NEAR(swing_period(model, world, 0.05), 2.006, 0.01 * 2.006);
}

// A 2 m cube under the stage's gravity at 100 steps per second falls
// g t^2 / 2 = 4.9 m in 1 s.
TEST_F(UsdScene, CubeFallsUnderTheStageGravityAtTheStageRate) {
  AnySet model = compile(write("cube.usda", R"(#usda 1.0
def PhysicsScene "scene" (prepend apiSchemas = ["PhysxSceneAPI"]) {
    vector3f physics:gravityDirection = (0, 0, -1)
    float physics:gravityMagnitude = 9.81
    float physxScene:timeStepsPerSecond = 100
}
def Cube "cube" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI", "PhysicsCollisionAPI"]) {
    double size = 2
    float physics:mass = 1
    double3 xformOp:translate = (0, 0, 10)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)"));
  ASSERT_TRUE(model.try_get<km::Options>());
  EXPECT_FLOAT_EQ(model.get<km::Options>().timestep, 0.01f);
  AnySet world = km::new_world_data(model);
  const double z0 = world.get<kd::DofKinematics>().dof_pos.at(2);
  EXPECT_DOUBLE_EQ(z0, 10.0);
  for (int i = 0; i < 100; ++i) kavelune::step_world(model, world);
  EXPECT_NEAR(z0 - world.get<kd::DofKinematics>().dof_pos.at(2), 4.905, 0.02 * 4.905);
}

}  // namespace

namespace {

// The same stage as usda text in a ".usd" file and as its crate twin.
TEST_F(UsdScene, UsdTextAndCrateTwinGiveEqualWorlds) {
  const std::string text = arm_usda();
  auto layer = usd_reader::parse_usda(text, "robot.usd");
  ASSERT_TRUE(layer) << layer.error();
  auto a = kavelune::load_world_from_file(write("robot.usd", text));
  auto b =
      kavelune::load_world_from_file(write("robot.usdc", usd_reader::testing::write_usdc(**layer)));
  ASSERT_TRUE(a && b) << (a ? b.error().text() : a.error().text());
  EXPECT_EQ(a->source_path, dir_ / "robot.usd");
  b->source_path = a->source_path;
  EXPECT_EQ(a->hierarchy.bodies.size(), 2u);
  EXPECT_TRUE(*a == *b);
}

TEST_F(UsdScene, LoadingTexts) {
  fs::create_directory(dir_ / "folder.usd");
  auto folder = kavelune::load_world_from_file(dir_ / "folder.usd");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Invalid path `" + (dir_ / "folder.usd").string() +
                                       "`: filesystem-backed USD source is not a file");

  // A missing referenced layer: the stage still loads, with one warning.
  const fs::path p = write("ref.usda", R"(#usda 1.0
def Xform "R" (references = @missing.usda@) {}
def Sphere "s" {}
)");
  kavel_log::testing::ExpectLog warned(
      kavel_log::Level::Warn, "usd2kvx_rs",
      "USD composition diagnostics reported for `" + p.string() + "`: total=1\n  - ");
  auto w = kavelune::load_world_from_file(p);
  ASSERT_TRUE(w) << w.error().text();
  EXPECT_EQ(w->hierarchy.geoms.size(), 1u);
}

// A kvx scene including a USD robot places and names it like any include.
TEST_F(UsdScene, KvxSceneIncludesAUsdRobot) {
  write("robot.usda", arm_usda());
  auto w = kavelune::load_world_from_file(write(
      "scene.json",
      R"({"includes":[{"path":"robot.usda","position":[1,0,0],"name":"r"}],"kvx":{"name":"s"}})"));
  ASSERT_TRUE(w) << w.error().text();
  ASSERT_EQ(w->hierarchy.bodies.size(), 2u);
  const auto& arm = w->hierarchy.bodies[0].link;
  EXPECT_EQ(arm.name, "/World/arm1//r");
  EXPECT_FLOAT_EQ(arm.local_translation[0], 1.0f);
  EXPECT_FLOAT_EQ(arm.local_translation[2], 2.7f);
  EXPECT_EQ(arm.children.at(0).name, "/World/arm2//r");
  EXPECT_FLOAT_EQ(w->hierarchy.bodies[1].link.local_translation[0], 6.0f);
}

}  // namespace
