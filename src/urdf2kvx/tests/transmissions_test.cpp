#include <gtest/gtest.h>

#include "urdf2kvx/urdf2kvx.h"

namespace {

namespace bsd = brevant_scene_descriptor;

// Three revolute joints j1..j3 in a chain, a mimic joint j4, a fixed joint
// jf and a floating joint jfl, then `extra`.
std::string robot(std::string_view extra) {
  std::string xml = "<robot><link name='l0'/>";
  const char* kinds[] = {"revolute", "revolute", "revolute", "revolute", "fixed", "floating"};
  const char* names[] = {"j1", "j2", "j3", "j4", "jf", "jfl"};
  for (int i = 0; i < 6; ++i) {
    xml += "<link name='l" + std::to_string(i + 1) + "'/><joint name='" + names[i] + "' type='" +
           kinds[i] + "'><parent link='l" + std::to_string(i) + "'/><child link='l" +
           std::to_string(i + 1) + "'/>" + (i == 3 ? "<mimic joint='j1'/>" : "") + "</joint>";
  }
  return xml + std::string(extra) + "</robot>";
}

std::string simple(std::string_view name, std::string_view joint, std::string_view actuator,
                   std::string_view reduction = "50", std::string_view joint_if = "",
                   std::string_view actuator_if = "") {
  return "<transmission name='" + std::string(name) +
         "'><type>transmission_interface/SimpleTransmission</type><joint name='" +
         std::string(joint) + "'>" + std::string(joint_if) + "</joint><actuator name='" +
         std::string(actuator) + "'>" + std::string(actuator_if) + "<mechanicalReduction>" +
         std::string(reduction) + "</mechanicalReduction></actuator></transmission>";
}

std::string hw(std::string_view s) {
  return "<hardwareInterface>" + std::string(s) + "</hardwareInterface>";
}

urdf::CompiledUrdf compile_ok(std::string_view xml) {
  auto r = urdf::compile_urdf_world(urdf::read_urdf(xml).value());
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(*r) : urdf::CompiledUrdf{};
}

std::vector<std::string> names(const urdf::CompiledUrdf& c) {
  std::vector<std::string> out;
  for (const auto& a : c.world.actuators) out.push_back(a.name.value_or("?"));
  return out;
}

std::vector<std::string> texts(const urdf::CompiledUrdf& c) {
  std::vector<std::string> out;
  for (const auto& w : c.warnings) out.push_back(w.text);
  return out;
}

TEST(UrdfTransmissions, DefaultMotorsOnly) {
  auto c = compile_ok(robot(""));
  EXPECT_EQ(names(c), (std::vector<std::string>{"j1_motor", "j2_motor", "j3_motor"}));
  for (const auto& a : c.world.actuators) {
    EXPECT_TRUE(std::holds_alternative<bsd::ActuatorType::Motor>(a.actuator_type.value));
    EXPECT_EQ(a.gear, (std::array<float, 6>{1, 0, 0, 0, 0, 0}));
  }
  EXPECT_EQ(texts(c), (std::vector<std::string>{"joint mimic is not supported yet"}));
}

TEST(UrdfTransmissions, InterfacesChooseTheKind) {
  const std::string pos = "hardware_interface/PositionJointInterface";
  const std::string vel = "VelocityJointInterface";
  auto c = compile_ok(robot(simple("t1", "j1", "m1", "50", hw(pos)) +
                            simple("t2", "j2", "m2", "-2", "", hw(vel)) +
                            simple("t3", "j3", "m3", "1", hw(pos), hw(vel))));
  ASSERT_EQ(names(c), (std::vector<std::string>{"m1", "m2", "m3"}));
  const auto& a = c.world.actuators;
  const auto& p = std::get<bsd::ActuatorType::Position>(a[0].actuator_type.value).value;
  EXPECT_EQ(p.kp, 1.0f);
  EXPECT_EQ(a[0].gear, (std::array<float, 6>{50, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::get<bsd::ActuatorType::Velocity>(a[1].actuator_type.value).value, 1.0f);
  EXPECT_EQ(a[1].gear[0], -2.0f);
  EXPECT_TRUE(std::holds_alternative<bsd::ActuatorType::Position>(a[2].actuator_type.value));
  const auto w = texts(c);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NE(w[1].find("declares no hardwareInterface; actuator `m2` first hardwareInterface "
                      "`VelocityJointInterface` is used only for ROS 1 legacy compatibility"),
            std::string::npos);
  EXPECT_NE(w[2].find("joint-side declaration takes precedence"), std::string::npos);
}

TEST(UrdfTransmissions, SkippedTransmissionsWarn) {
  auto c = compile_ok(
      robot(simple("a", "j1", "m1") + simple("b", "j1", "m2") + simple("f", "jf", "mf") +
            simple("fl", "jfl", "mfl") + simple("mi", "j4", "mm") +
            "<transmission name='d'><type>transmission_interface/DifferentialTransmission</type>"
            "<joint name='j2'/></transmission>" +
            simple("t", "j3", "j2_motor")));
  // j1 (ambiguous) and j2 (named by the differential one) get no motor.
  EXPECT_EQ(names(c), (std::vector<std::string>{"j2_motor"}));
  EXPECT_EQ(std::get<bsd::ActuatorTarget::Joint>(c.world.actuators[0].target.value).value, "j3");
  const auto w = texts(c);
  const std::vector<std::string> want = {
      "joint mimic is not supported yet",
      "URDF SimpleTransmissions [`a` (type `transmission_interface/SimpleTransmission`, actuator "
      "`m1`, interfaces []), `b` (type `transmission_interface/SimpleTransmission`, actuator `m2`, "
      "interfaces [])] all target joint `j1`; the target is ambiguous, so no actuator was "
      "generated",
      "URDF transmission `f` (type `transmission_interface/SimpleTransmission`, joints: [jf], "
      "actuators: [mf], interfaces: []) targets Fixed joint `jf`, which has zero DoF; no actuator "
      "was generated",
      "URDF transmission `fl` (type `transmission_interface/SimpleTransmission`, joints: [jfl], "
      "actuators: [mfl], interfaces: []) targets Floating multi-DoF joint `jfl`; an explicit axis "
      "or gear mapping is required, so no actuator was generated",
      "URDF transmission `mi` (type `transmission_interface/SimpleTransmission`, joints: [j4], "
      "actuators: [mm], interfaces: []) targets mimic follower joint `j4`; no actuator was "
      "generated",
      "URDF transmission `d` has unsupported type "
      "`transmission_interface/DifferentialTransmission` "
      "(joints: [j2], actuators: [], interfaces: []); no actuator was generated",
  };
  EXPECT_EQ(w, want);
}

TEST(UrdfTransmissions, DefaultMotorNamesAvoidDeclaredActuators) {
  auto c = compile_ok(robot(simple("t", "j1", "j2_motor")));
  EXPECT_EQ(names(c), (std::vector<std::string>{"j2_motor", "j2_motor_2", "j3_motor"}));
}

TEST(UrdfTransmissions, Failures) {
  const std::string d =
      "URDF transmission `t` (type `transmission_interface/SimpleTransmission`, "
      "joints: [j1], actuators: [m], interfaces: [])";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {simple("t", "j1", "m", "1e-50"),
       d + " actuator `m` has invalid mechanicalReduction "
           "`0.00000000000000000000000000000000000000000000000001`; reduction must be finite and "
           "non-zero at simulation precision"},
      {simple("t", "j1", "m", "0"),
       d + " actuator `m` has invalid mechanicalReduction `0`; reduction must be finite and "
           "non-zero at simulation precision"},
      {"<transmission name=' '><joint name='j1'/></transmission>",
       "URDF transmission `<empty>` (type ``, joints: [j1], actuators: [], interfaces: []) is "
       "missing a non-empty transmission name"},
      {"<transmission name='t'><joint name='zz'/></transmission>",
       "URDF transmission `t` (type ``, joints: [zz], actuators: [], interfaces: []) has unknown "
       "joint reference `zz`"},
      {"<transmission name='t'><type>transmission_interface/SimpleTransmission</type>"
       "<joint name='j1'/></transmission>",
       "URDF transmission `t` (type `transmission_interface/SimpleTransmission`, joints: [j1], "
       "actuators: [], interfaces: []) expected exactly 1 joint and 1 actuator, found 1 joints and "
       "0 actuators"},
      {simple("t", "j1", "m") + simple("u", "j2", "m"),
       "URDF actuator name `m` is duplicated in emitted transmissions: first source " + d +
           "; current source URDF transmission `u` (type "
           "`transmission_interface/SimpleTransmission`, joints: [j2], actuators: [m], "
           "interfaces: [])"},
  };
  for (const auto& [extra, text] : cases) {
    auto r = urdf::compile_urdf_world(urdf::read_urdf(robot(extra)).value());
    ASSERT_FALSE(r) << extra;
    EXPECT_EQ(r.error().message, text);
    ASSERT_TRUE(r.error().location);
    EXPECT_EQ(r.error().location->at.line, 1u);
  }
  // The same actuator name twice on an ambiguous joint is no failure.
  EXPECT_TRUE(urdf::compile_urdf_world(
      urdf::read_urdf(robot(simple("t", "j1", "m") + simple("u", "j1", "m"))).value()));
}

}  // namespace
