// Our own humanoid-like model (free torso, 21 hinges, capsules, a floor,
// default classes, a tendon, an equality, actuators and a keyframe) has the
// sizes MuJoCo's loader gives it, the oracle; and its default-filled values
// agree with the oracle's.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common-compiler/file_reader.h"
#include "mjcf2kvx/compile.h"

#ifdef KAVEL_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;

// Limbs: a chain of capsules with one to three hinges at each joint.
std::string humanoid_xml() {
  std::string zeros;  // the 21 hinges of the keyframe
  for (int i = 0; i < 21; ++i) zeros += " 0";
  std::string limbs;
  const char* sides[] = {"l", "r"};
  for (int s = 0; s < 2; ++s) {
    const std::string n = sides[s];
    const std::string y = s == 0 ? "0.1" : "-0.1";
    // Leg: hip (3), knee (1), ankle (2) = 6 hinges.
    limbs += "<body name='" + n + "_thigh' pos='0 " + y +
             " -0.2'>"
             "<joint name='" +
             n +
             "_hip_x' axis='1 0 0' range='-30 30'/>"
             "<joint name='" +
             n +
             "_hip_y' axis='0 1 0' range='-90 30'/>"
             "<joint name='" +
             n +
             "_hip_z' axis='0 0 1' range='-30 30'/>"
             "<geom fromto='0 0 0 0 0 -0.4'/>"
             "<body name='" +
             n +
             "_shin' pos='0 0 -0.4'>"
             "<joint name='" +
             n +
             "_knee' axis='0 1 0' range='0 150' class='stiff'/>"
             "<geom fromto='0 0 0 0 0 -0.4' size='0.04'/>"
             "<body name='" +
             n +
             "_foot' pos='0 0 -0.45'>"
             "<joint name='" +
             n +
             "_ankle_y' axis='0 1 0' range='-40 40'/>"
             "<joint name='" +
             n +
             "_ankle_x' axis='1 0 0' range='-20 20'/>"
             "<geom type='box' size='0.1 0.05 0.02' pos='0.05 0 0'/>"
             "</body></body></body>";
    // Arm: shoulder (2), elbow (1), wrist (1) = 4 hinges.
    const std::string ya = s == 0 ? "0.2" : "-0.2";
    limbs += "<body name='" + n + "_upper_arm' pos='0 " + ya +
             " 0.3'>"
             "<joint name='" +
             n +
             "_shoulder_x' axis='1 0 0' range='-90 90'/>"
             "<joint name='" +
             n +
             "_shoulder_y' axis='0 1 0' range='-90 90'/>"
             "<geom fromto='0 0 0 0 0 -0.3' size='0.035'/>"
             "<body name='" +
             n +
             "_forearm' pos='0 0 -0.3'>"
             "<joint name='" +
             n +
             "_elbow' axis='0 1 0' range='-150 0'/>"
             "<geom fromto='0 0 0 0 0 -0.25' size='0.03' rgba='0.8 0.6 0.4 1'/>"
             "<body name='" +
             n +
             "_hand' pos='0 0 -0.28'>"
             "<joint name='" +
             n +
             "_wrist' axis='0 0 1' range='-60 60'/>"
             "<geom type='sphere' size='0.04'/>"
             "</body></body></body>";
  }
  return R"(<mujoco model="walker">
  <compiler angle="degree" autolimits="true"/>
  <option timestep="0.004"/>
  <default>
    <geom type="capsule" size="0.05" friction="0.8 0.01 0.001" rgba="0.5 0.6 0.7 1"/>
    <joint damping="0.5" armature="0.01"/>
    <motor gear="40" ctrlrange="-1 1"/>
    <default class="stiff"><joint stiffness="5" damping="2"/></default>
  </default>
  <worldbody>
    <geom name="floor" type="plane" size="10 10 0.1" rgba="0.9 0.9 0.9 1"/>
    <light pos="0 0 4"/>
    <body name="torso" pos="0 0 1.3">
      <freejoint name="root"/>
      <geom fromto="0 -0.1 0.2 0 0.1 0.2" size="0.08"/>
      <geom fromto="0 -0.08 0 0 0.08 0" size="0.08"/>
      <body name="head" pos="0 0 0.45"><joint name="neck" axis="0 0 1" range="-60 60"/>
        <geom type="sphere" size="0.1"/></body>
      )" +
         limbs + R"(
    </body>
  </worldbody>
  <tendon><fixed name="knees" range="-0.5 0.5"><joint joint="l_knee" coef="1"/>
    <joint joint="r_knee" coef="1"/></fixed></tendon>
  <equality><joint joint1="l_wrist" joint2="r_wrist"/></equality>
  <actuator>
    <motor name="l_hip" joint="l_hip_y"/><motor name="r_hip" joint="r_hip_y"/>
    <motor name="l_knee" joint="l_knee"/><motor name="r_knee" joint="r_knee"/>
    <motor name="knees" tendon="knees"/>
  </actuator>
  <keyframe><key name="stand" qpos="0 0 1.3 1 0 0 0)" +
         zeros + R"("/></keyframe>
</mujoco>)";
}

struct Counts {
  int nq = 0, nv = 0, nbody = 0, njnt = 0, ngeom = 0;
};

void count_link(const bsd::Link& l, Counts& c) {
  c.nbody += 1;
  c.ngeom += static_cast<int>(l.geoms.size());
  for (const auto& j : l.joints) {
    c.njnt += 1;
    c.nq += j.type_ == bsd::JointType::Ball ? 4 : 1;
    c.nv += j.type_ == bsd::JointType::Ball ? 3 : 1;
  }
  for (const auto& k : l.children) count_link(k, c);
}

TEST(MjcfOracle, HumanoidSizesAndDefaultsMatchTheOracle) {
  const fs::path dir = fs::temp_directory_path() / ("kv_mjcf_oracle_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "walker.xml";
  std::ofstream(file) << humanoid_xml();

  auto w = mjcf2kvx::load_mjcf_file(file, common_compiler::file_asset_reader());
  ASSERT_TRUE(w.has_value()) << w.error().text();
  Counts ours;
  ours.ngeom = static_cast<int>(w->hierarchy.geoms.size());
  for (const auto& b : w->hierarchy.bodies) {
    if (b.free) {
      ours.nq += 7;
      ours.nv += 6;
      ours.njnt += 1;
    }
    count_link(b.link, ours);
  }
  EXPECT_EQ(ours.nq, 28);
  EXPECT_EQ(ours.njnt, 22);

#ifdef KAVEL_HAVE_MUJOCO
  char error[1000] = "";
  mjModel* m = mj_loadXML(file.c_str(), nullptr, error, sizeof error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(ours.nq, m->nq);
  EXPECT_EQ(ours.nv, m->nv);
  EXPECT_EQ(ours.nbody, m->nbody - 1);
  EXPECT_EQ(ours.njnt, m->njnt);
  EXPECT_EQ(ours.ngeom, m->ngeom);
  EXPECT_EQ(static_cast<int>(w->actuators.size()), m->nu);
  EXPECT_EQ(static_cast<int>(w->tendon_set.joint_tendons.size()), m->ntendon);
  const auto& eq = w->equality_constraint_set;
  EXPECT_EQ(static_cast<int>(eq.connects.size() + eq.welds.size() + eq.joints.size()), m->neq);
  EXPECT_EQ(static_cast<int>(w->keyframes.size()), m->nkey);

  // Geoms in depth-first body order, as the oracle numbers them.
  std::vector<const bsd::Geometry*> geoms;
  for (const auto& g : w->hierarchy.geoms) geoms.push_back(&g);
  std::vector<const bsd::Joint*> joints;
  std::function<void(const bsd::Link&)> walk = [&](const bsd::Link& l) {
    for (const auto& g : l.geoms) geoms.push_back(&g);
    for (const auto& j : l.joints) joints.push_back(&j);
    for (const auto& k : l.children) walk(k);
  };
  for (const auto& b : w->hierarchy.bodies) walk(b.link);
  ASSERT_EQ(static_cast<int>(geoms.size()), m->ngeom);
  for (int i = 0; i < m->ngeom; ++i) {
    const bsd::Geometry& g = *geoms[static_cast<std::size_t>(i)];
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(g.physics_material.friction[static_cast<std::size_t>(k)],
                  m->geom_friction[3 * i + k], 1e-6)
          << "geom " << i;
    }
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(g.visual.color->rgba[static_cast<std::size_t>(k)], m->geom_rgba[4 * i + k], 1e-6)
          << "geom " << i;
    // Sphere and capsule radii (the oracle's other size entries differ by
    // convention for fromto capsules).
    EXPECT_NEAR(g.size[0], m->geom_size[3 * i], 1e-6) << "geom " << i;
  }
  // Hinge ranges in radians and gears (joint 0 is the free joint).
  ASSERT_EQ(static_cast<int>(joints.size()), m->njnt - 1);
  for (int i = 1; i < m->njnt; ++i) {
    const bsd::Joint& j = *joints[static_cast<std::size_t>(i - 1)];
    EXPECT_NEAR(j.pos_limit.lower, m->jnt_range[2 * i], 1e-6) << "joint " << i;
    EXPECT_NEAR(j.pos_limit.upper, m->jnt_range[2 * i + 1], 1e-6) << "joint " << i;
    EXPECT_NEAR(j.armature, m->dof_armature[m->jnt_dofadr[i]], 1e-6) << "joint " << i;
  }
  for (int i = 0; i < m->nu; ++i)
    EXPECT_NEAR(w->actuators[static_cast<std::size_t>(i)].gear[0], m->actuator_gear[6 * i], 1e-6);
  mj_deleteModel(m);
#endif
  fs::remove_all(dir);
}

}  // namespace
