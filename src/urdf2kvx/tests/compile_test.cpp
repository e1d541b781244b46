#include <gtest/gtest.h>

#include <cmath>

#include "urdf2kvx/urdf2kvx.h"

namespace {

namespace bsd = brevant_scene_descriptor;

std::expected<urdf::CompiledUrdf, urdf::UrdfError> compile(std::string_view xml) {
  auto robot = urdf::read_urdf(xml);
  if (!robot) {
    ADD_FAILURE() << robot.error().text;
    return std::unexpected(urdf::UrdfError::read(robot.error().text));
  }
  return urdf::compile_urdf_world(std::move(*robot));
}

urdf::CompiledUrdf compile_ok(std::string_view xml) {
  auto r = compile(xml);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(*r) : urdf::CompiledUrdf{};
}

std::string joint(std::string_view name, std::string_view type, std::string_view parent,
                  std::string_view child, std::string_view inner = "") {
  return "<joint name='" + std::string(name) + "' type='" + std::string(type) + "'><parent link='" +
         std::string(parent) + "'/><child link='" + std::string(child) + "'/>" +
         std::string(inner) + "</joint>";
}

// A base link and one child c under `j` of `type`.
std::string one_joint(std::string_view type, std::string_view inner) {
  return "<robot><link name='base'/><link name='c'/>" + joint("j", type, "base", "c", inner) +
         "</robot>";
}

const bsd::Link& only_child(const urdf::CompiledUrdf& c) {
  return c.world.hierarchy.bodies.at(0).link.children.at(0);
}

TEST(UrdfCompile, RootsBecomeFixedOrFloatingBodies) {
  auto one = compile_ok("<robot name='r'><link name='base'/></robot>");
  EXPECT_EQ(one.world.name, "r");
  ASSERT_EQ(one.world.hierarchy.bodies.size(), 1u);
  EXPECT_TRUE(one.world.hierarchy.bodies[0].free);
  EXPECT_EQ(one.world.hierarchy.bodies[0].link.inertial, bsd::Inertia{});
  EXPECT_TRUE(one.world.actuators.empty());

  // "world" comes first and is fixed, wherever it stands.
  auto two = compile_ok(
      "<robot><link name='a'/><link name='world'/><link name='base'/>" +
      joint("fix", "fixed", "world", "base", "<origin xyz='0 0 1' rpy='0 0 1.5707963'/>") +
      "<link name='World'/></robot>");
  const auto& bodies = two.world.hierarchy.bodies;
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0].link.name, "world");
  EXPECT_FALSE(bodies[0].free);
  EXPECT_EQ(bodies[1].link.name, "a");
  EXPECT_EQ(bodies[2].link.name, "World");
  const bsd::Link& base = bodies[0].link.children.at(0);
  EXPECT_EQ(base.local_translation, (bsd::Vec3f{{0, 0, 1}}));
  EXPECT_TRUE(base.joints.empty());
  // rpy (0, 0, pi/2) turns X into Y: q = (0, 0, sin 45, cos 45).
  EXPECT_NEAR(base.local_rotation.c[2], std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(base.local_rotation.c[3], std::sqrt(0.5f), 1e-6);
}

TEST(UrdfCompile, RollIsAppliedFirst) {
  auto c = compile_ok(one_joint("fixed", "<origin rpy='1.5707963 0 1.5707963'/>"));
  const auto q = only_child(c).local_rotation.c;
  // Rz(90) Rx(90) = quaternion (0.5, 0.5, 0.5, 0.5).
  for (float v : q) EXPECT_NEAR(v, 0.5f, 1e-6);
}

TEST(UrdfCompile, ShapesMaterialsAndMeshes) {
  auto c = compile_ok(
      "<robot><material name='red'><color rgba='1 0 0 1'/></material>"
      "<material name='red'><color rgba='0 1 0 1'/></material>"
      "<link name='arm'>"
      "<visual><geometry><mesh filename='package://p/m.stl' scale='2 2 2'/></geometry>"
      "<material name=''><color rgba='0 0 1 1'/></material></visual>"
      "<visual><geometry><box size='1 2 3'/></geometry><material name='red'><color rgba='0 0 1 "
      "1'/></material></visual>"
      "<visual><geometry><sphere radius='1'/></geometry><material name=''/></visual>"
      "<collision><geometry><cylinder radius='0.1' length='0.4'/></geometry></collision>"
      "<collision><geometry><mesh filename='package://p/m.stl'/></geometry></collision>"
      "</link></robot>");
  const auto& assets = c.world.assets;
  EXPECT_EQ(assets.materials.at("red").color.rgba, (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(assets.materials.at("arm_material_0").color.rgba, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(assets.materials.at("arm_material_2").color.rgba,
            (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(assets.meshes.size(), 1u);
  const auto& geoms = c.world.hierarchy.bodies[0].link.geoms;
  ASSERT_EQ(geoms.size(), 5u);
  // Collisions first, then visuals.
  EXPECT_EQ(geoms[0].shape, bsd::ShapeType::Cylinder);
  EXPECT_EQ(geoms[0].size, (std::array<float, 3>{0.1f, 0.2f, 0}));
  EXPECT_EQ(geoms[0].collision_mask, (bsd::CollisionMask{1, 1}));
  EXPECT_EQ(geoms[0].visual.group, 3);
  EXPECT_EQ(geoms[1].mesh, "package://p/m.stl");
  EXPECT_EQ(geoms[2].mesh_scale, (bsd::Vec3f{{2, 2, 2}}));
  EXPECT_EQ(geoms[2].visual.material, "arm_material_0");
  EXPECT_EQ(geoms[2].collision_mask, (bsd::CollisionMask{0, 0}));
  EXPECT_EQ(geoms[2].visual.group, 2);
  EXPECT_EQ(geoms[2].inertial.mass, 0.0f);  // visuals carry no mass
  EXPECT_EQ(geoms[3].size, (std::array<float, 3>{0.5f, 1, 1.5f}));
  EXPECT_EQ(geoms[3].visual.material, "red");
}

TEST(UrdfCompile, JointConversions) {
  constexpr float inf = INFINITY;
  struct Case {
    std::string type, inner;
    bsd::JointType kind;
    bsd::Range pos, force;
  };
  const std::vector<Case> cases = {
      {"revolute", "", bsd::JointType::Revolute, {-inf, inf}, {-inf, inf}},
      {"revolute",
       "<limit lower='-1' upper='1' effort='5' velocity='2'/>",
       bsd::JointType::Revolute,
       {-1, 1},
       {-5, 5}},
      {"revolute",
       "<limit lower='0.3' upper='0.3' velocity='0'/>",
       bsd::JointType::Revolute,
       {0.3f, 0.3f},
       {-inf, inf}},
      {"continuous",
       "<limit lower='1' upper='-1' effort='10' velocity='0'/>",
       bsd::JointType::Revolute,
       {-inf, inf},
       {-10, 10}},
      {"prismatic",
       "<limit lower='0' upper='0.5' velocity='0'/>",
       bsd::JointType::Slide,
       {0, 0.5f},
       {-inf, inf}},
      {"spherical",
       "<limit lower='-1' upper='1' velocity='0'/>",
       bsd::JointType::Ball,
       {-1, 1},
       {-inf, inf}},
  };
  for (const Case& k : cases) {
    auto c = compile_ok(one_joint(k.type, "<axis xyz='0 2 0'/>" + k.inner));
    const auto& joints = only_child(c).joints;
    ASSERT_EQ(joints.size(), 1u) << k.inner;
    EXPECT_EQ(joints[0].type_, k.kind) << k.inner;
    EXPECT_EQ(joints[0].pos_limit, k.pos) << k.inner;
    EXPECT_EQ(joints[0].actuator_force_limit, k.force) << k.inner;
    EXPECT_EQ(joints[0].axis, (bsd::Vec3f{{0, 2, 0}}));
  }
  auto d = compile_ok(one_joint("revolute", "<dynamics damping='0.5' friction='0.1'/>"));
  const auto& j = only_child(d).joints.at(0);
  EXPECT_EQ(j.friction_loss, 0.1f);
  ASSERT_TRUE(j.spring_damper);
  EXPECT_EQ(std::get<bsd::SpringDampCoeff::StiffnessDamping>(j.spring_damper->coeff.value).value,
            (bsd::StiffnessDamping{0, 0.5f}));
  const auto& imp = std::get<bsd::ConstraintForceModel::Impedance>(j.limit_force.value).value;
  EXPECT_EQ(imp.spring, (bsd::StiffnessDamping{2500, 100}));
  EXPECT_EQ(imp.impedance.dmax, 0.95f);
}

TEST(UrdfCompile, JointWarnings) {
  auto fixed = compile_ok(one_joint("fixed", "<limit velocity='3'/><mimic joint='x'/>"));
  EXPECT_TRUE(fixed.warnings.empty());
  EXPECT_TRUE(only_child(fixed).joints.empty());
  auto planar = compile_ok(one_joint("planar", ""));
  EXPECT_EQ(planar.warnings,
            (std::vector<urdf::Warning>{{"urdf2kvx::convert::joint",
                                         "Planar joint is not supported yet, will be ignored"}}));
  // One velocity line per load, however many joints.
  std::string xml = "<robot><link name='l0'/>";
  for (int i = 1; i <= 50; ++i) {
    xml += "<link name='l" + std::to_string(i) + "'/>" +
           joint("j" + std::to_string(i), "revolute", "l" + std::to_string(i - 1),
                 "l" + std::to_string(i), "<limit velocity='1'/>");
  }
  auto many = compile_ok(xml + "</robot>");
  ASSERT_EQ(many.warnings.size(), 1u);
  EXPECT_EQ(many.warnings[0].text,
            "joint velocity limit is not supported yet (ignored on 50 joints, first `j1`)");
}

TEST(UrdfCompile, Inertial) {
  auto c = compile_ok(
      "<robot><link name='l'><inertial><origin xyz='1 2 3'/><mass value='2'/>"
      "<inertia ixx='1' ixy='0' ixz='0' iyy='2' iyz='0' izz='3'/></inertial></link></robot>");
  const bsd::Inertia& in = c.world.hierarchy.bodies[0].link.inertial;
  EXPECT_EQ(in.mass, 2.0f);
  EXPECT_EQ(in.pos, (bsd::Vec3f{{1, 2, 3}}));
  EXPECT_EQ(in.diag_inertia, (bsd::Vec3f{{1, 2, 3}}));
  EXPECT_EQ(in.orientation, bsd::Quatf{});
}

// Each invalid robot fails with its text, naming the line of the element at
// fault.
TEST(UrdfCompile, InvalidRobots) {
  struct Case {
    std::string xml;
    std::string text;
    std::uint32_t line;
  };
  const std::string links = "<robot>\n<link name='base'/>\n<link name='c'/>\n";
  const std::vector<Case> cases = {
      {links + joint("elbow", "fixed", "uper_arm", "c") + "</robot>",
       "joint `elbow` at line 4 refers to unknown parent link `uper_arm`", 4},
      {links + joint("elbow", "fixed", "base", "forarm") + "</robot>",
       "joint `elbow` at line 4 refers to unknown child link `forarm`", 4},
      {links + "<link name='a'/>\n<link name='b'/>\n" + joint("ab", "fixed", "a", "b") + "\n" +
           joint("ba", "fixed", "b", "a") + "</robot>",
       "link `a` at line 4 is not reachable from a root link (joint cycle)", 4},
      {"<robot><link name='a'/><link name='b'/>" + joint("ab", "fixed", "a", "b") +
           joint("ba", "fixed", "b", "a") + "</robot>",
       "Base link not found", 0},
      {"<robot></robot>", "Base link not found", 0},
      {links + joint("j1", "fixed", "base", "c") + "\n" + joint("j2", "fixed", "base", "c") +
           "</robot>",
       "c has multiple parent joint", 5},
      {"<robot><link name='world'/>\n<link name='world'/></robot>", "Multiple world links found",
       2},
      {links + "<link name='d'/>\n" + joint("j", "revolute", "base", "c") + "\n" +
           joint("j", "revolute", "base", "d") + "</robot>",
       "Duplicate joint name found in compiled hierarchy: `j`", 5},
      {links +
           joint("j2", "revolute", "base", "c", "\n<limit lower='1' upper='-1' velocity='0'/>") +
           "</robot>",
       "Range lower bound must be less than or equal to upper bound: [1.0, -1.0]", 5},
      {links + joint("j", "revolute", "base", "c", "<limit effort='-5' velocity='0'/>") +
           "</robot>",
       "joint `j` effort must be non-negative, got -5", 4},
      {links + joint("j", "revolute", "base", "c", "<limit lower='nan' upper='1' velocity='0'/>") +
           "</robot>",
       "Range lower bound must be less than or equal to upper bound: [NaN, 1.0]", 4},
      {"<robot>\n<material name='m'>\n<color rgba='1 0 0 1.5'/></material><link name='a'/></robot>",
       "Color must be in the range 0.0..=1.0:[1.0, 0.0, 0.0, 1.5]", 3},
      {"<robot>\n<link name='a'><visual><geometry><sphere radius='1'/></geometry>\n<material "
       "name='m'><color rgba='2 0 0 1'/></material></visual></link></robot>",
       "Color must be in the range 0.0..=1.0:[2.0, 0.0, 0.0, 1.0]", 3},
  };
  for (const Case& k : cases) {
    auto r = compile(k.xml);
    ASSERT_FALSE(r) << k.xml;
    EXPECT_EQ(r.error().message, k.text);
    EXPECT_EQ(r.error().location ? r.error().location->at.line : 0u, k.line) << k.text;
  }
}

std::string chain(int n) {
  std::string xml = "<robot><link name='base'/>";
  for (int i = 1; i < n; ++i) {
    const std::string p = i == 1 ? "base" : "l" + std::to_string(i - 1);
    xml += "<link name='l" + std::to_string(i) + "'/>" +
           joint("j" + std::to_string(i), "fixed", p, "l" + std::to_string(i));
  }
  return xml + "</robot>";
}

TEST(UrdfCompile, DeepChains) {
  auto ok = compile_ok(chain(1000));
  const bsd::Link* l = &ok.world.hierarchy.bodies.at(0).link;
  int depth = 0;
  while (!l->children.empty()) l = &l->children[0], ++depth;
  EXPECT_EQ(depth, 999);

  // A deep chain fails with its text on a small stack.
  const std::string deep = chain(100000);
  std::string message;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  struct Job {
    const std::string* xml;
    std::string* out;
  } job{&deep, &message};
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  auto r = urdf::read_urdf(*j->xml);
                  if (!r) return nullptr;
                  auto c = urdf::compile_urdf_world(std::move(*r));
                  *j->out = c ? "compiled" : c.error().message;
                  return nullptr;
                },
                &job),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(message, "link tree deeper than 1000 levels below link `base`");
}

}  // namespace
