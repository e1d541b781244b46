#include "mjcf2kvx/compile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kavel-log/testing/log_check.h"
#include "mjcf-parser/testing/memory_reader.h"

namespace mjcf2kvx {
namespace {

namespace bsd = brevant_scene_descriptor;
using mjcf_parser::testing::MemoryReader;

std::expected<bsd::World, common_compiler::LoadError> compile(const std::string& xml) {
  MemoryReader r;
  return load_mjcf_bytes(xml, std::nullopt, r);
}

bsd::World ok(const std::string& xml) {
  auto w = compile(xml);
  EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().text());
  return w ? std::move(*w) : bsd::World{};
}

std::string error_of(const std::string& xml) {
  auto w = compile(xml);
  return w ? "compiled" : w.error().text();
}

void expect_quat(const bsd::Quatf& q, std::array<float, 4> want, const std::string& what) {
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(q.c[i], want[i], 1e-6f) << what << " [" << i << "]";
}
void expect_vec(const std::array<float, 3>& v, std::array<float, 3> want, const std::string& what) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], want[i], 1e-6f) << what << " [" << i << "]";
}

std::string in_body(const std::string& inner, const std::string& compiler = "") {
  return "<mujoco>" + compiler + "<worldbody><body name='b'>" + inner +
         "</body></worldbody></mujoco>";
}

TEST(MjcfCompile, BodyTreeFieldByField) {
  const bsd::World w = ok(R"(<mujoco model="walker">
  <compiler angle="degree" autolimits="true"/>
  <option timestep="0.005" gravity="0 0 -3" iterations="20" tolerance="1e-6">
    <flag contact="disable" refsafe="disable"/>
  </option>
  <worldbody>
    <geom name="floor" type="plane" size="0 0 1"/>
    <light name="sun" pos="0 0 3"/>
    <body name="torso" pos="0 0 1.2" euler="0 0 90">
      <freejoint name="root"/>
      <inertial pos="0 0 0.1" mass="3" diaginertia="1 2 3"/>
      <geom name="chest" type="capsule" size="0.1" fromto="0 0 0 0 0 0.4"/>
      <site name="imu" size="0.02"/>
      <camera name="eye" pos="0 0 0.5" mode="track"/>
      <body name="thigh" pos="0 0 -0.1">
        <joint name="hip" axis="0 1 0" range="-90 90" damping="2"/>
        <joint name="slide" type="slide" range="-1 1"/>
        <geom name="leg" type="box" size=".1 .2 .3" rgba="1 0 0 1" friction=".7"/>
      </body>
    </body>
  </worldbody>
  <contact><exclude body1="torso" body2="thigh"/></contact>
  <keyframe><key name="home" qpos="0 0 1 1 0 0 0 0.5 0.1"/></keyframe>
</mujoco>)");
  EXPECT_EQ(w.name, "walker");
  ASSERT_EQ(w.hierarchy.geoms.size(), 1u);
  EXPECT_EQ(w.hierarchy.geoms[0].shape, bsd::ShapeType::InfinitePlane);
  ASSERT_EQ(w.hierarchy.lights.size(), 1u);
  EXPECT_EQ(w.hierarchy.lights[0].name, "sun");

  ASSERT_EQ(w.hierarchy.bodies.size(), 1u);
  const bsd::Body& torso = w.hierarchy.bodies[0];
  ASSERT_TRUE(torso.free.has_value());
  EXPECT_EQ(torso.free->name, "root");
  EXPECT_EQ(torso.link.name, "torso");
  expect_vec(torso.link.local_translation.c, {0, 0, 1.2f}, "torso pos");
  expect_quat(torso.link.local_rotation, {0, 0, 0.70710677f, 0.70710677f}, "torso rot");
  EXPECT_EQ(torso.link.inertial.mass, 3.0f);
  EXPECT_EQ(torso.link.inertial.diag_inertia, (bsd::Vec3f{{1, 2, 3}}));
  EXPECT_TRUE(torso.link.joints.empty());
  ASSERT_EQ(torso.link.geoms.size(), 1u);
  const bsd::Geometry& chest = torso.link.geoms[0];
  EXPECT_EQ(chest.shape, bsd::ShapeType::Capsule);
  expect_vec(chest.position.c, {0, 0, 0.2f}, "chest pos");
  expect_vec(chest.size, {0.1f, 0.2f, 0}, "chest size");
  ASSERT_EQ(torso.link.sites.size(), 1u);
  expect_vec(torso.link.sites[0].size, {0.02f, 0.005f, 0.005f}, "site size");
  ASSERT_EQ(torso.link.cameras.size(), 1u);
  EXPECT_EQ(torso.link.cameras[0].position_track, bsd::PositionTrack::FixedWorld);

  ASSERT_EQ(torso.link.children.size(), 1u);
  const bsd::Link& thigh = torso.link.children[0];
  EXPECT_EQ(thigh.name, "thigh");
  EXPECT_FALSE(thigh.inertial.mass.has_value());
  ASSERT_EQ(thigh.joints.size(), 2u);
  const bsd::Joint& hip = thigh.joints[0];
  EXPECT_EQ(hip.type_, bsd::JointType::Revolute);
  EXPECT_FLOAT_EQ(hip.pos_limit.lower, -1.5707964f);
  EXPECT_FLOAT_EQ(hip.pos_limit.upper, 1.5707964f);
  ASSERT_TRUE(hip.spring_damper.has_value());
  const auto* sd =
      std::get_if<bsd::SpringDampCoeff::StiffnessDamping>(&hip.spring_damper->coeff.value);
  ASSERT_NE(sd, nullptr);
  EXPECT_EQ(sd->value.d, 2.0f);
  // A slide range is a length: never converted.
  EXPECT_EQ(thigh.joints[1].type_, bsd::JointType::Slide);
  EXPECT_EQ(thigh.joints[1].pos_limit.lower, -1.0f);
  const bsd::Geometry& leg = thigh.geoms.at(0);
  EXPECT_EQ(leg.physics_material.friction, (std::array<float, 3>{0.7f, 0.005f, 0.0001f}));
  EXPECT_EQ(leg.visual.color, (bsd::Color{{1, 0, 0, 1}}));

  const auto& o = w.simulate_option;
  EXPECT_EQ(o.timestep, 0.005f);
  EXPECT_EQ(o.gravity, (std::array<float, 3>{0, 0, -3}));
  EXPECT_EQ(o.constraint_solver_iterations, 20u);
  EXPECT_FLOAT_EQ(o.constraint_solver_tolerance, 0.001f);
  EXPECT_TRUE(o.disable_contacts);
  EXPECT_FALSE(o.safty_damping_clamp);
  EXPECT_FALSE(o.disable_gravity);

  ASSERT_EQ(w.collision_ignores.link_pairs.size(), 1u);
  EXPECT_EQ(w.collision_ignores.link_pairs[0], (std::array<std::string, 2>{"torso", "thigh"}));
  ASSERT_EQ(w.keyframes.size(), 1u);
  // The free joint's quaternion turns from (w, x, y, z) to (x, y, z, w).
  EXPECT_EQ(w.keyframes[0].dof_pos, (std::vector<float>{0, 0, 1, 0, 0, 0, 1, 0.5f, 0.1f}));
}

TEST(MjcfCompile, DefaultsOfAnEmptyModel) {
  const bsd::World w = ok("<mujoco/>");
  EXPECT_EQ(w.name, "Mujoco Model");
  const auto& o = w.simulate_option;
  EXPECT_EQ(o.timestep, 0.002f);
  EXPECT_EQ(o.gravity, (std::array<float, 3>{0, 0, -9.81f}));
  EXPECT_EQ(o.constraint_solver_iterations, 100u);
  EXPECT_EQ(o.constraint_solver_tolerance, 0.0001f);
  EXPECT_TRUE(o.safty_damping_clamp);
  EXPECT_FALSE(o.override_contact_force.has_value());
  EXPECT_EQ(w.compile_options.shape_fit, bsd::ShapeFit::InertiaBox);
}

TEST(MjcfCompile, OrientationForms) {
  struct Case {
    std::string attrs, compiler;
    std::array<float, 4> want;
  };
  const float h = 0.70710677f;
  const Case cases[] = {
      {"", "", {0, 0, 0, 1}},
      {"quat='2 0 0 0'", "", {0, 0, 0, 1}},
      {"quat='0 1 0 0'", "", {1, 0, 0, 0}},
      {"euler='90 0 0'", "", {h, 0, 0, h}},
      {"euler='1.5707964 0 0'", "<compiler angle='radian'/>", {h, 0, 0, h}},
      // Rotating axes: z then the turned y.
      {"euler='90 90 0'", "<compiler eulerseq='zyx'/>", {-0.5f, 0.5f, 0.5f, 0.5f}},
      {"axisangle='0 0 2 180'", "", {0, 0, 1, std::cos(3.1415927f / 2)}},
      {"xyaxes='0 1 0 -1 0 0'", "", {0, 0, h, h}},
      {"zaxis='0 0 -1'", "", {1, 0, 0, -4.371139e-8f}},
      {"zaxis='0 0 5'", "", {0, 0, 0, 1}},
      {"zaxis='0 0 0'", "", {0, 0, 0, 1}},
      {"zaxis='1 0 0'", "", {0, h, 0, h}},
  };
  for (const Case& c : cases) {
    const bsd::World w = ok(in_body("<geom size='1' " + c.attrs + "/>", c.compiler));
    ASSERT_EQ(w.hierarchy.bodies.size(), 1u) << c.attrs;
    expect_quat(w.hierarchy.bodies[0].link.geoms.at(0).orientation, c.want, c.attrs + c.compiler);
  }
}

TEST(MjcfCompile, GeomFromtoAndShapes) {
  struct Case {
    std::string geom;
    bsd::ShapeType shape;
    std::array<float, 3> pos, size;
    std::array<float, 4> rot;
  };
  const float h = 0.70710677f;
  const Case cases[] = {
      {"type='capsule' size='0.1' fromto='0 0 0 0 0 2'",
       bsd::ShapeType::Capsule,
       {0, 0, 1},
       {0.1f, 1, 0},
       {0, 0, 0, 1}},
      {"type='capsule' size='0.1' fromto='0 0 2 0 0 0'",
       bsd::ShapeType::Capsule,
       {0, 0, 1},
       {0.1f, 1, 0},
       {1, 0, 0, -4.371139e-8f}},
      {"type='box' size='0.1 0.2 0.3' fromto='0 0 0 2 0 0'",
       bsd::ShapeType::Box,
       {1, 0, 0},
       {0.1f, 0.1f, 1},
       {0, h, 0, h}},
      {"type='plane' size='1 1 0.1'", bsd::ShapeType::Plane, {0, 0, 0}, {1, 1, 0.1f}, {0, 0, 0, 1}},
      {"type='plane' size='1'", bsd::ShapeType::InfinitePlane, {0, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}},
      {"size='0.5' pos='1 2 3'", bsd::ShapeType::Sphere, {1, 2, 3}, {0.5f, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const bsd::World w = ok("<mujoco><worldbody><geom " + c.geom + "/></worldbody></mujoco>");
    ASSERT_EQ(w.hierarchy.geoms.size(), 1u) << c.geom;
    const bsd::Geometry& g = w.hierarchy.geoms[0];
    EXPECT_EQ(g.shape, c.shape) << c.geom;
    expect_vec(g.position.c, c.pos, c.geom);
    expect_vec(g.size, c.size, c.geom);
    expect_quat(g.orientation, c.rot, c.geom);
  }
}

TEST(MjcfCompile, SolrefAndSolimpBecomeForceModels) {
  struct Case {
    std::string attrs;
    float k, d;
    std::array<float, 5> imp;
  };
  const Case cases[] = {
      {"", 2500, 100, {0.9f, 0.95f, 0.001f, 0.5f, 2}},
      {"solref='0.05'", 400, 40, {0.9f, 0.95f, 0.001f, 0.5f, 2}},
      {"solref='0.01 0.5 9'", 40000, 200, {0.9f, 0.95f, 0.001f, 0.5f, 2}},
      {"solref='-1000 -50'", 1000, 50, {0.9f, 0.95f, 0.001f, 0.5f, 2}},
      {"solimp='0.8 0.9'", 2500, 100, {0.8f, 0.9f, 0.001f, 0.5f, 2}},
  };
  for (const Case& c : cases) {
    const bsd::World w =
        ok("<mujoco><worldbody><geom size='1' " + c.attrs + "/></worldbody></mujoco>");
    const auto* m = std::get_if<bsd::ConstraintForceModel::Impedance>(
        &w.hierarchy.geoms.at(0).physics_material.contact_model.value);
    ASSERT_NE(m, nullptr) << c.attrs;
    EXPECT_FLOAT_EQ(m->value.spring.k, c.k) << c.attrs;
    EXPECT_FLOAT_EQ(m->value.spring.d, c.d) << c.attrs;
    const auto& i = m->value.impedance;
    EXPECT_EQ((std::array<float, 5>{i.d0, i.dmax, i.width, i.middle, i.power}), c.imp) << c.attrs;
  }
  // A hard contact reads neither list.
  const bsd::World hard =
      ok("<mujoco><worldbody><geom size='1' _hard='true' _erp='0.2' solimp='0.9 0.95 0.001 1 2'/>"
         "</worldbody></mujoco>");
  EXPECT_EQ(hard.hierarchy.geoms.at(0).physics_material.contact_model,
            (bsd::ConstraintForceModel{bsd::ConstraintForceModel::Hard{0, 0.2f}}));
}

TEST(MjcfCompile, JointLimitsUnderAutolimits) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string joint, compiler;
    float lower, upper;
  };
  const Case cases[] = {
      {"range='-90 90'", "<compiler angle='radian'/>", -90, 90},
      {"limited='true'", "", -inf, inf},
      // The author's explicit "false" wins over autolimits.
      {"limited='false' range='-1 1'", "", -inf, inf},
      {"range='-1 1'", "<compiler autolimits='false'/>", -inf, inf},
      {"limited='true' range='-1 1'", "<compiler autolimits='false' angle='radian'/>", -1, 1},
  };
  for (const Case& c : cases) {
    const bsd::World w = ok(in_body("<joint " + c.joint + "/>", c.compiler));
    const auto& j = w.hierarchy.bodies.at(0).link.joints.at(0);
    EXPECT_EQ(j.pos_limit.lower, c.lower) << c.joint << c.compiler;
    EXPECT_EQ(j.pos_limit.upper, c.upper) << c.joint << c.compiler;
    EXPECT_EQ(j.axis, (bsd::Vec3f{{0, 0, 1}}));
  }
}

TEST(MjcfCompile, RefusalsNameTheProblem) {
  struct Case {
    std::string xml, expected;
  };
  const Case cases[] = {
      {"<mujoco><worldbody><body name='arm'><freejoint/><joint/></body></worldbody></mujoco>",
       "<freejoint> can not be defined together with <joint> at Some(\"arm\")"},
      {"<mujoco><worldbody><body><freejoint/><joint/></body></worldbody></mujoco>",
       "<freejoint> can not be defined together with <joint> at None"},
      {in_body("<joint type='free'/><joint type='free'/>"),
       "multiple <joint type=\"free\"> are defined at Some(\"b\")"},
      {in_body("<inertial pos='0 0 0' mass='1' fullinertia='1 1 1 2 0 0'/>"),
       "the inertia has non-positive eigenvalues:[-1.0, 1.0, 3.0] at line: 1"},
      {in_body("<joint actuatorfrcrange='-1 1'/>", "<compiler autolimits='false'/>"),
       "actuatorfrcrange is set, but autolimits is false and actuatorfrclimited is auto"},
      {in_body("<joint stiffness='-1' damping='-1'/>"), "stiffness must be non-negative"},
      {in_body("<joint hardlimit='true' solreflimit='-1 0'/>"),
       "bounce and erp can not be negative"},
      {in_body("<geom size='1' rgba='1.2 0 0 1'/>"),
       "Color must be in the range 0.0..=1.0:[1.2, 0.0, 0.0, 1.0]"},
      {"<mujoco>\n<worldbody>\n<body>\n<geom size='1' quat='0 0 0 0'/></body></worldbody></mujoco>",
       "quat must not be zero at line: 4"},
      {in_body("<geom size='1' axisangle='0 0 0 30'/>"), "axisangle must not be zero at line: 1"},
      {in_body("<geom size='1' xyaxes='1 0 0 2 0 0'/>"), "xyaxes must not be zero at line: 1"},
      {"<mujoco><option tolerance='-1'/></mujoco>",
       "option tolerance must be a non-negative number, got -1.000000 at line: 1"},
      {"<mujoco><worldbody><body name='b'><joint/><joint type='slide'/><freejoint name='x'/>"
       "</body></worldbody><keyframe>\n<key name='home' qpos='1 2 3 4 5'/></keyframe></mujoco>",
       "<freejoint> can not be defined together with <joint> at Some(\"b\")"},
      {"<mujoco><worldbody><body><freejoint/></body></worldbody><keyframe>\n<key name='home' "
       "qpos='1 2 3 4 5'/></keyframe></mujoco>",
       "keyframe:Some(\"home\") qpos:5 must have same length as num_dof_pos:7 at line: 2"},
      {"<mujoco><worldbody><body/></worldbody><keyframe><key qvel='1'/></keyframe></mujoco>",
       "keyframe:None qvel:1 must have same length as num_dof_vel:0 at line: 1"},
      {"<mujoco><worldbody><replicate count='10000'><replicate count='10000'><geom size='1'/>"
       "</replicate></replicate></worldbody></mujoco>",
       "replicate expands to 100000000 elements, more than 1000000 at line: 1"},
      {"<mujoco><custom><text name='solver_type' data='Newton'/></custom></mujoco>",
       "Unknown solver_type `Newton`: expected pgs, pgs_impr or newton"},
      {"<mujoco><worldbody><geom name='g' size='1'/><body><geom name='g' size='1'/></body>"
       "</worldbody></mujoco>",
       "Duplicate"},
  };
  for (const Case& c : cases) {
    const std::string got = error_of(c.xml);
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.xml << "\n got: " << got;
  }
}

TEST(MjcfCompile, ReplicateCopiesAlongItsStep) {
  const bsd::World w = ok(R"(<mujoco><worldbody>
    <replicate count="3" sep="_" offset="1 0 0" euler="0 0 90">
      <body name="b"><joint name="j"/><geom name="g" size="0.1"/></body>
    </replicate>
  </worldbody></mujoco>)");
  const auto& bodies = w.hierarchy.bodies;
  ASSERT_EQ(bodies.size(), 3u);
  const std::array<std::array<float, 3>, 3> pos{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
  const float h = 0.70710677f;
  const std::array<std::array<float, 4>, 3> rot{{{0, 0, 0, 1}, {0, 0, h, h}, {0, 0, 1, 0}}};
  for (std::size_t k = 0; k < 3; ++k) {
    std::string s = "_";
    s += std::to_string(k);
    EXPECT_EQ(bodies[k].link.name, "b" + s);
    EXPECT_EQ(bodies[k].link.joints.at(0).name, "j" + s);
    EXPECT_EQ(bodies[k].link.geoms.at(0).name, "g" + s);
    expect_vec(bodies[k].link.local_translation.c, pos[k], "replica pos " + s);
    expect_quat(bodies[k].link.local_rotation, rot[k], "replica rot " + s);
  }
  // Indices are as wide as the count.
  const bsd::World ten =
      ok("<mujoco><worldbody><replicate count='10' sep='-'><geom name='g' size='1'/></replicate>"
         "</worldbody></mujoco>");
  ASSERT_EQ(ten.hierarchy.geoms.size(), 10u);
  EXPECT_EQ(ten.hierarchy.geoms.front().name, "g-00");
  EXPECT_EQ(ten.hierarchy.geoms.back().name, "g-09");
}

TEST(MjcfCompile, FramesMoveTheirChildrenAndCompose) {
  const bsd::World w = ok(R"(<mujoco><worldbody>
    <frame pos="1 0 0" euler="0 0 90">
      <frame pos="0 2 0">
        <body name="b" pos="0 0 1"><body name="c" pos="0 0 1"/></body>
        <site name="s"/>
      </frame>
    </frame>
  </worldbody></mujoco>)");
  ASSERT_EQ(w.hierarchy.bodies.size(), 1u);
  const bsd::Link& b = w.hierarchy.bodies[0].link;
  // (0, 2, 1) turned a quarter about z is (-2, 0, 1); then +1 in x.
  expect_vec(b.local_translation.c, {-1, 0, 1}, "root body");
  expect_vec(b.children.at(0).local_translation.c, {0, 0, 1}, "child link stays relative");
  expect_vec(w.hierarchy.sites.at(0).position.c, {-1, 0, 0}, "site");
}

TEST(MjcfCompile, TendonsActuatorsAndEqualities) {
  const kavel_log::testing::ExpectLog skipped(
      kavel_log::Level::Warn, "mjcf2kvx::compile::actuator",
      "Ignored motor actuator:nowhere with unsupport transmission types: jointinparent, site, "
      "refsite, body");
  const bsd::World w = ok(R"(<mujoco>
  <compiler angle="radian"/>
  <worldbody>
    <body name="base"><freejoint name="root"/>
      <body name="l1"><joint name="q1" range="-1 3"/>
        <body name="l2"><joint name="q2" type="ball"/></body>
      </body>
    </body>
  </worldbody>
  <tendon><fixed name="t" range="-0.5 0.5" springlength="0.1"><joint joint="q1" coef="1"/>
    <joint joint="q2" coef="1"/></fixed></tendon>
  <actuator>
    <motor name="m" joint="q1" tendon="t" gear="2"/>
    <motor name="floating" joint="root"/>
    <motor name="nowhere"/>
    <position name="p" joint="q1" dampratio="1" inheritrange="0.5" ctrllimited="true"/>
    <general name="g" tendon="t" gainprm="5 1 2 3"/>
  </actuator>
  <actuator><velocity name="v" tendon="t" kv="3"/></actuator>
  <equality>
    <connect name="c" body1="l1" body2="l2" anchor="0 0 1"/>
    <weld body1="l2" relpose="0 0 0 0 0 0 0"/>
    <joint joint1="q1" joint2="q2" polycoef="0 2"/>
  </equality>
</mujoco>)");
  ASSERT_EQ(w.tendon_set.joint_tendons.size(), 1u);
  const auto& t = w.tendon_set.joint_tendons[0];
  EXPECT_EQ(t.limit, (bsd::Range{-0.5f, 0.5f}));
  EXPECT_EQ(t.joints.size(), 2u);
  EXPECT_EQ(t.spring_length.value,
            (decltype(t.spring_length.value){bsd::SpringLengthType::Fixed{0.1f}}));

  // The motor without a transmission is left out; the order stays.
  ASSERT_EQ(w.actuators.size(), 5u);
  const auto& m = w.actuators[0];
  EXPECT_EQ(m.target.value, (decltype(m.target.value){bsd::ActuatorTarget::Joint{"q1"}}));
  EXPECT_EQ(m.gear, (std::array<float, 6>{2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w.actuators[1].target.value,
            (decltype(m.target.value){bsd::ActuatorTarget::FloatingBase{"root"}}));
  const auto& p = w.actuators[2];
  EXPECT_EQ(p.ctrlrange, (bsd::Range{0, 2}));
  const auto* pp = std::get_if<bsd::ActuatorType::Position>(&p.actuator_type.value);
  ASSERT_NE(pp, nullptr);
  EXPECT_EQ(pp->value.damping_type, bsd::DampingType::Dampratio);
  const auto* g = std::get_if<bsd::ActuatorType::General>(&w.actuators[3].actuator_type.value);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->value.gainprm, (std::vector<float>{5, 1, 2}));
  EXPECT_EQ(g->value.biasprm, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(w.actuators[4].name, "v");
  EXPECT_EQ(skipped.count(), 1);

  const auto& eq = w.equality_constraint_set;
  ASSERT_EQ(eq.connects.size(), 1u);
  EXPECT_TRUE(eq.connects[0].active);
  EXPECT_EQ(eq.connects[0].connect_type.value,
            (decltype(eq.connects[0].connect_type.value){
                bsd::ConnectConstraintType::LinkAnchor{"l1", "l2", bsd::Vec3f{{0, 0, 1}}}}));
  ASSERT_EQ(eq.welds.size(), 1u);
  const auto* weld = std::get_if<bsd::WeldConstraintType::LinkAnchor>(&eq.welds[0].weld_type.value);
  ASSERT_NE(weld, nullptr);
  EXPECT_FALSE(weld->relative_pose.has_value());  // a zero quaternion means "as placed"
  EXPECT_EQ(weld->torque_scale, 1.0f);
  ASSERT_EQ(eq.joints.size(), 1u);
  EXPECT_EQ(eq.joints[0].polycoeff, (std::array<float, 5>{0, 2, 0, 0, 0}));
}

TEST(MjcfCompile, SectionRefusals) {
  struct Case {
    std::string sections, expected;
  };
  const std::string body = "<worldbody><body name='a'><joint name='j'/></body></worldbody>";
  const Case cases[] = {
      {"<actuator><motor joint='j' ctrllimited='true' ctrlrange='1 -1'/></actuator>",
       "Range lower bound must be less than or equal to upper bound: [1.0, -1.0]"},
      {"<compiler autolimits='false'/><actuator><motor joint='j' ctrlrange='-1 1'/></actuator>",
       "ctrlrange is set, but autolimits is false and ctrllimited is auto"},
      {"<actuator><position name='p' joint='j' kv='-1'/></actuator>",
       "Position actuator p has invalid kv: -1.0"},
      {"<actuator><position name='p' joint='j' dampratio='1' gear='0'/></actuator>",
       "Position actuator p with dampratio requires non-zero finite gear[0]"},
      {"<actuator><general joint='j' dynprm='0'/></actuator>", "dynprm[0] must be positive"},
      {"<tendon><fixed range='1 -1'><joint joint='j' coef='1'/></fixed></tendon>",
       "Range lower bound must be less than or equal to upper bound: [1.0, -1.0]"},
  };
  for (const Case& c : cases) {
    const std::string got = error_of("<mujoco>" + body + c.sections + "</mujoco>");
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.sections << "\n got: " << got;
  }
}

TEST(MjcfCompile, SensorsInTheirFixedOrderAndOneWarningPerDroppedKind) {
  const kavel_log::testing::ExpectLog forces(kavel_log::Level::Warn, "mjcf2kvx::compile::sensors",
                                             "Sensor/forces is not supported yet, will be ignored");
  const kavel_log::testing::ExpectLog tendonpos(
      kavel_log::Level::Warn, "mjcf2kvx::compile::sensors",
      "Sensor/tendonpos is not supported yet, will be ignored");
  const kavel_log::testing::ExpectLog nomatch(
      kavel_log::Level::Warn, "mjcf2kvx::compile::sensors",
      "The site for Contact sensor <unnamed>' has not supproted yet, will be ignored");
  const bsd::World w = ok(R"(<mujoco>
  <worldbody><body name="a"><joint name="j"/><geom name="g" size="1"/><site name="s"/></body>
  </worldbody>
  <tendon><fixed name="t"><joint joint="j" coef="1"/></fixed></tendon>
  <sensor>
    <framepos name="fp" objtype="xbody" objname="a" reftype="geom" refname="g"/>
    <gyro name="gy" site="s"/>
    <force site="s"/><force site="s"/>
    <tendonpos tendon="t"/>
    <accelerometer name="acc" site="s"/>
    <jointvel name="jv" joint="j"/>
    <subtreecom name="com" body="a"/>
    <contact name="c" body1="a" body2="a" data="force dist"/>
    <contact site="s"/>
  </sensor>
  <sensor><jointpos name="jp" joint="j"/></sensor>
</mujoco>)");
  const auto& s = w.sensors;
  ASSERT_EQ(s.frame.size(), 3u);
  EXPECT_EQ(s.frame[0].name, "acc");
  EXPECT_EQ(s.frame[1].name, "gy");
  EXPECT_EQ(s.frame[2].name, "fp");
  EXPECT_EQ(s.frame[2].object_type.value,
            (decltype(s.frame[2].object_type.value){bsd::ObjectType::Link{"a"}}));
  ASSERT_EQ(s.joint.size(), 2u);
  EXPECT_EQ(s.joint[0].name, "jp");  // positions before velocities, whatever the section
  EXPECT_EQ(s.joint[1].name, "jv");
  ASSERT_EQ(s.subtree.size(), 1u);
  ASSERT_EQ(s.contact.size(), 1u);
  EXPECT_TRUE(s.contact[0].report.force);
  EXPECT_TRUE(s.contact[0].report.dist);
  EXPECT_FALSE(s.contact[0].report.found);
  EXPECT_EQ(s.contact[0].max_num, 1u);
  EXPECT_EQ(forces.count(), 1);
  EXPECT_EQ(tendonpos.count(), 1);
  EXPECT_EQ(nomatch.count(), 1);
}

TEST(MjcfCompile, MeshAndMaterialAssets) {
  MemoryReader r;
  r.files["robot/scene.xml"] = R"(<mujoco>
  <compiler meshdir="meshes" assetdir="assets"/>
  <include file="parts/arm.xml"/>
  <asset>
    <mesh file="box.stl" refquat="0 0 0 3" scale="2 2 2"/>
    <mesh name="tet" vertex="0 0 0 1 0 0 0 1 0 0 0 1" face="0 1 2 0 2 3" acd="true"/>
    <material name="red" rgba="1 0 0 0.5" metallic="0.3"/>
    <gsplat name="cloud" file="cloud.ply"/>
  </asset>
  <worldbody><geom type="mesh" mesh="tet" material="red"/></worldbody>
</mujoco>)";
  r.files["robot/parts/arm.xml"] =
      R"(<mujoco><asset><mesh name="link" file="link.stl"/></asset></mujoco>)";
  r.files["robot/meshes/box.stl"] = "solid";
  r.files["robot/assets/cloud.ply"] = "ply";
  r.files["robot/parts/link.stl"] = "solid";
  auto w = load_mjcf_file("robot/scene.xml", r);
  ASSERT_TRUE(w.has_value()) << w.error().text();
  const auto& meshes = w->assets.meshes;
  ASSERT_EQ(meshes.size(), 3u);
  const auto& box = meshes.at("box");
  EXPECT_EQ(std::get<bsd::MeshSource::Path>(box.source.value).path, "meshes/box.stl");
  expect_quat(*box.transform.rotation, {0, 0, 1, 0}, "refquat");
  EXPECT_EQ(box.transform.scale, (bsd::Vec3f{{2, 2, 2}}));
  EXPECT_FALSE(box.transform.position.has_value());
  // Not under meshes/, but beside the file that named it.
  EXPECT_EQ(std::get<bsd::MeshSource::Path>(meshes.at("link").source.value).path, "parts/link.stl");
  const auto& tet = meshes.at("tet");
  EXPECT_EQ(tet.collision_cooking, bsd::MeshCollisionCookPolicy::ConvexDecomposition);
  const auto& data = std::get<bsd::MeshSource::Buffer>(tet.source.value).data;
  EXPECT_EQ(data.vertices.size(), 4u);
  ASSERT_TRUE(data.triangles.has_value());
  EXPECT_EQ((*data.triangles)[1], (bsd::Vec3u{{0, 2, 3}}));
  const auto& red = w->assets.materials.at("red");
  EXPECT_EQ(red.color, (bsd::Color{{1, 0, 0, 0.5f}}));
  EXPECT_EQ(red.alpha_mode.value, (decltype(red.alpha_mode.value){bsd::AlphaMode::Blend{}}));
  EXPECT_EQ(red.metallic, 0.3f);
  EXPECT_EQ(red.roughness, 0.0f);
  // A geom with a material and the default colour leaves the colour to it.
  EXPECT_FALSE(w->hierarchy.geoms.at(0).visual.color.has_value());
  EXPECT_EQ(w->source_path, std::filesystem::path("robot/scene.xml"));
  EXPECT_EQ(w->assets.gaussian_clouds.at("cloud").source.path, "assets/cloud.ply");

  // A document named without a directory still finds files beside it.
  r.files["here.xml"] =
      R"(<mujoco><compiler meshdir="m"/><asset><mesh file="box.stl"/></asset></mujoco>)";
  r.files["box.stl"] = "solid";
  EXPECT_TRUE(load_mjcf_file("here.xml", r).has_value());
  r.files["d/missing.xml"] = R"(<mujoco><asset><mesh file="gone.stl"/></asset></mujoco>)";
  auto missing = load_mjcf_file("d/missing.xml", r);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(),
            "Invalid path `d/gone.stl`: asset `gone.stl` was not found at the primary path or "
            "relative to its include file");
}

TEST(MjcfCompile, ReferencesToReplicatedNamesFollowTheCopies) {
  const bsd::World w = ok(R"(<mujoco><worldbody>
    <replicate count="3" sep="_" offset="1 0 0">
      <body name="b"><joint name="j"/><geom name="g" size="0.1"/><site name="s"/></body>
    </replicate>
    <replicate count="2" sep="-">
      <body name="c"><joint name="k"/><geom name="h" size="0.1"/>
        <body name="d"><joint name="kd"/></body></body>
    </replicate>
    <body name="fixed"><joint name="f"/></body>
  </worldbody>
  <tendon><fixed name="t"><joint joint="j" coef="1"/><joint joint="f" coef="1"/></fixed></tendon>
  <actuator><motor name="m" joint="j"/><motor name="mt" tendon="t"/><motor name="mf" joint="f"/>
  </actuator>
  <equality><connect name="e" body1="c" body2="d" anchor="0 0 0"/></equality>
  <contact><exclude body1="b" body2="c"/></contact>
  <sensor><touch name="tc" site="s"/><contact name="cs" geom1="g" geom2="g"/></sensor>
</mujoco>)");
  std::vector<std::string> names;
  for (const auto& a : w.actuators) names.push_back(*a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"m_0", "m_1", "m_2", "mt_0", "mt_1", "mt_2", "mf"}));
  EXPECT_EQ(w.actuators[1].target.value,
            (decltype(w.actuators[1].target.value){bsd::ActuatorTarget::Joint{"j_1"}}));
  EXPECT_EQ(w.actuators[4].target.value,
            (decltype(w.actuators[4].target.value){bsd::ActuatorTarget::Tendon{"t_1"}}));
  ASSERT_EQ(w.tendon_set.joint_tendons.size(), 3u);
  // Every node takes the suffix of the first node's copy.
  EXPECT_EQ(w.tendon_set.joint_tendons[2].joints[1].joint_name, "f_2");
  // Both bodies in the same copied subtree: paired, the name suffixed once.
  ASSERT_EQ(w.equality_constraint_set.connects.size(), 2u);
  EXPECT_EQ(w.equality_constraint_set.connects[1].name, "e-1");
  const auto& anchor = std::get<bsd::ConnectConstraintType::LinkAnchor>(
      w.equality_constraint_set.connects[1].connect_type.value);
  EXPECT_EQ(anchor.link_a, "c-1");
  EXPECT_EQ(anchor.link_b, "d-1");
  // Bodies of two different replicates: crossed.
  ASSERT_EQ(w.collision_ignores.link_pairs.size(), 6u);
  EXPECT_EQ(w.collision_ignores.link_pairs[1], (std::array<std::string, 2>{"b_0", "c-1"}));
  ASSERT_EQ(w.sensors.touch.size(), 3u);
  EXPECT_EQ(w.sensors.touch[2].site, "s_2");
  EXPECT_EQ(w.sensors.touch[2].name, "tc_2");
  ASSERT_EQ(w.sensors.contact.size(), 3u);
  EXPECT_EQ(w.sensors.contact[1].name, "cs_1_1");
}

TEST(MjcfCompile, NestedReplicatesListOuterCopiesSlowest) {
  const bsd::World w = ok(R"(<mujoco><worldbody>
    <replicate count="2" sep="x"><replicate count="2" sep="i">
      <body name="b"><joint name="j"/></body>
    </replicate></replicate>
  </worldbody>
  <actuator><motor name="m" joint="j"/></actuator></mujoco>)");
  std::vector<std::string> targets;
  for (const auto& a : w.actuators)
    targets.push_back(std::get<bsd::ActuatorTarget::Joint>(a.target.value).value);
  EXPECT_EQ(targets, (std::vector<std::string>{"ji0x0", "ji1x0", "ji0x1", "ji1x1"}));
}

TEST(MjcfCompile, VisualSettingsAndTheFreeCamera) {
  const bsd::World w = ok(R"(<mujoco>
  <visual><global fovy="60" azimuth="30"/><quality shadowsize="4096"/></visual>
  <visual><headlight active="0" diffuse="1 1 1"/><ssgi active="true" raycount="40" resolutionscale="3"/>
    <ssao active="true"/><map znear="0.05"/></visual>
</mujoco>)");
  const auto& v = w.visual;
  // The later element replaces the earlier's settings wholesale.
  EXPECT_EQ(w.free_camera.fovy, 45.0f);
  EXPECT_EQ(v.head_light.color, (std::array<float, 3>{0.4f, 0.4f, 0.4f}));
  EXPECT_EQ(v.ambient_light.color, (std::array<float, 3>{0.1f, 0.1f, 0.1f}));
  EXPECT_TRUE(v.ssgi.active);
  EXPECT_EQ(v.ssgi.ray_count, 16u);
  EXPECT_EQ(v.ssgi.resolution_scale, 2u);
  EXPECT_FALSE(v.ssao);  // screen-space GI replaces ambient occlusion
  EXPECT_EQ(v.z_near, 0.05f);

  const bsd::World one = ok(R"(<mujoco><visual><global fovy="60" azimuth="30"/>
    <quality shadowsize="4096"/></visual></mujoco>)");
  EXPECT_EQ(one.free_camera.fovy, 60.0f);
  EXPECT_EQ(one.free_camera.azimuth, 30.0f);
  EXPECT_EQ(one.visual.dir_shadow_size, 4096u);
  EXPECT_EQ(one.visual.point_shadow_size, 512u);
}

TEST(MjcfCompile, TexturesAndTheSkybox) {
  const kavel_log::testing::ExpectLog material(kavel_log::Level::Warn, "mjcf2kvx::compile::assets",
                                               "a material without a name is ignored at line: 3");
  const kavel_log::testing::ExpectLog cube(kavel_log::Level::Warn, "mjcf2kvx::common",
                                           "Cube texture is not supported yet");
  // Two unnamed skyboxes, as a robot file and its scene often both bring.
  const bsd::World w = ok(R"(<mujoco><compiler compress="true"/>
    <asset><texture type="skybox" builtin="gradient" width="512" height="100"/>
      <material rgba="1 0 0 1"/></asset>
    <asset><texture type="skybox" builtin="flat" width="8"/>
      <texture name="grid" type="2d" builtin="checker" width="64" height="32" gridlayout=".U.LFRB"/>
      <texture name="dyn" type="2d" builtin="dynamic" width="100.7" height="50.2"/>
      <texture name="box" type="cube" builtin="flat" width="8"/></asset></mujoco>)");
  EXPECT_TRUE(w.assets.materials.empty());
  EXPECT_EQ(material.count(), 1);
  EXPECT_EQ(cube.count(), 1);
  ASSERT_EQ(w.assets.textures.size(), 3u);  // the second skybox replaces the first
  EXPECT_EQ(w.assets.skybox, "");
  const auto& sky = w.assets.textures.at("");
  EXPECT_EQ(std::get<bsd::TextureSource::Flat>(sky.source.value).value.height, 48.0f);
  EXPECT_TRUE(sky.compress);
  EXPECT_TRUE(sky.gen_mipmaps);
  const auto& grid = w.assets.textures.at("grid");
  const auto& checker = std::get<bsd::TextureSource::Checker>(grid.source.value).value;
  EXPECT_EQ(checker.rgb1, (std::array<float, 3>{0.8f, 0.8f, 0.8f}));
  EXPECT_EQ(checker.height, 32.0f);
  ASSERT_TRUE(grid.grid_layout.has_value());
  EXPECT_EQ(grid.grid_layout->size(), 7u);
  EXPECT_EQ((*grid.grid_layout)[1], bsd::SkyboxLayout::Up);
  const auto& dyn = std::get<bsd::TextureSource::Dynamic>(w.assets.textures.at("dyn").source.value);
  EXPECT_EQ(dyn.value.width, 100u);
  EXPECT_EQ(dyn.value.height, 50u);
  EXPECT_EQ(dyn.value.channels, 3u);
}

TEST(MjcfCompile, HeightFieldsTurnTheirRows) {
  const bsd::World w = ok(R"(<mujoco><asset>
    <hfield name="hills" nrow="2" ncol="3" elevation="1 2 3 4 5 6" size="10 20 0.5 0.1"/>
  </asset><worldbody><geom type="hfield" hfield="hills"/></worldbody></mujoco>)");
  const auto& h = w.assets.hfields.at("hills");
  EXPECT_EQ(h.size, (std::array<float, 2>{10, 20}));
  EXPECT_EQ(h.height_scale, 0.5f);
  const auto& b = std::get<bsd::HFieldSourceType::Buffer>(h.source_type.value);
  EXPECT_EQ(b.hfield, (std::vector<float>{4, 5, 6, 1, 2, 3}));
  EXPECT_EQ(w.hierarchy.geoms.at(0).shape, bsd::ShapeType::HField);
}

TEST(MjcfCompile, LightsAndCamerasFillWhatMjcfLeavesOut) {
  const bsd::World w = ok(R"(<mujoco><worldbody>
    <light name="spot"/>
    <light name="sun" type="directional" attenuation="2 0 0"/>
    <light name="bulb" type="point" intensity="1"/>
    <camera name="eye" target="b" fovy="60"/>
  </worldbody><compiler angle="radian"/></mujoco>)");
  const auto& l = w.hierarchy.lights;
  ASSERT_EQ(l.size(), 3u);
  const auto& spot = std::get<bsd::LightType::Spot>(l[0].type_.value).value;
  EXPECT_EQ(spot.intensity, 1000000.0f);
  EXPECT_EQ(spot.inner_angle, 35.0f);
  EXPECT_EQ(spot.range, 10.0f);
  EXPECT_EQ(l[0].color, (std::array<float, 3>{0.7f, 0.7f, 0.7f}));
  EXPECT_EQ(std::get<bsd::LightType::Directional>(l[1].type_.value).value.illuminance, 5000.0f);
  EXPECT_FLOAT_EQ(std::get<bsd::LightType::Point>(l[2].type_.value).value.intensity,
                  4.0f * 3.1415927f);
  const auto& c = w.hierarchy.cameras.at(0);
  EXPECT_EQ(c.fovy, 60.0f);  // degrees whatever the angle unit
  EXPECT_EQ(c.track_target, "b");
  EXPECT_EQ(c.resolution_x, 1u);
  EXPECT_EQ(c.rotation_track, bsd::RotationTrack::FixedLocal);
}

TEST(MjcfCompile, LidarSensorsTakeTheirAssetProfile) {
  const std::string body = "<worldbody><body name='b'><site name='s'/></body></worldbody>";
  // The asset may stand after the sensor section.
  const bsd::World w = ok("<mujoco>" + body + R"(
    <sensor><lidar name="l" asset="ring" site="s" exclude="parentsubtree"/>
      <lidar asset="spin" site="s" hz="5"/></sensor>
    <asset><lidar name="ring" pattern="rings" elevations="-10 0 10" hscan="360" cutoff="30"/>
      <lidar name="spin" reportrate="1000" hzrange="1 10"/></asset></mujoco>)");
  ASSERT_EQ(w.sensors.lidar.size(), 2u);
  const auto& ring = w.sensors.lidar[0];
  EXPECT_EQ(ring.cutoff, 30.0f);
  EXPECT_EQ(ring.exclude, bsd::LidarExclude::ParentSubtree);
  const auto& rings = std::get<bsd::LidarPattern::Rings>(ring.pattern.value);
  EXPECT_EQ(rings.elevations, (std::vector<float>{-10, 0, 10}));
  EXPECT_EQ(rings.hscan, 360u);
  const auto& spin = w.sensors.lidar[1];
  EXPECT_EQ(spin.cutoff, 100.0f);
  EXPECT_FALSE(std::get<bsd::LidarPattern::Grid>(spin.pattern.value).hscan.has_value());
  EXPECT_EQ(spin.hz, 5.0f);

  const std::pair<std::string, std::string> refusals[] = {
      {"<sensor><lidar asset='none' site='s'/></sensor>",
       "lidar references unknown asset `none` at line: 1"},
      {"<asset><lidar name='p' reportrate='10'/></asset><sensor><lidar asset='p' site='s'/>"
       "</sensor>",
       "lidar profile `p` with reportrate requires sensor hz at line: 1"},
      {"<asset><lidar name='p' hzrange='1 2.5'/></asset><sensor><lidar asset='p' site='s' "
       "hz='5'/></sensor>",
       "lidar hz 5 must be within hzrange [1, 2.5] at line: 1"},
  };
  for (const auto& [sections, expected] : refusals)
    EXPECT_EQ(error_of("<mujoco>" + body + sections + "</mujoco>"), expected) << sections;
}

TEST(MjcfCompile, DuplicateNamesFailTheWorldChecks) {
  const std::string got = error_of(
      "<mujoco><worldbody><body name='a'><joint name='j'/></body>"
      "<body name='b'><joint name='j'/></body></worldbody></mujoco>");
  EXPECT_NE(got.find("j"), std::string::npos) << got;
  EXPECT_NE(got, "compiled");
}

}  // namespace
}  // namespace mjcf2kvx
