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
#include "mjcf2kvx/testing/humanoid.h"

#ifdef KAVEL_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace bsd = brevant_scene_descriptor;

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

// The sizes the oracle reports for a whole world: a free body adds a
// 7-position, 6-velocity joint of its own.
Counts count_world(const bsd::World& w) {
  Counts c;
  c.ngeom = static_cast<int>(w.hierarchy.geoms.size());
  for (const auto& b : w.hierarchy.bodies) {
    if (b.free) {
      c.nq += 7;
      c.nv += 6;
      c.njnt += 1;
    }
    count_link(b.link, c);
  }
  return c;
}

#ifdef KAVEL_HAVE_MUJOCO
// The oracle counts the world body; we do not.
void expect_sizes_match(const Counts& ours, const mjModel* m) {
  EXPECT_EQ(ours.nq, m->nq);
  EXPECT_EQ(ours.nv, m->nv);
  EXPECT_EQ(ours.nbody, m->nbody - 1);
  EXPECT_EQ(ours.njnt, m->njnt);
  EXPECT_EQ(ours.ngeom, m->ngeom);
}
#endif

TEST(MjcfOracle, HumanoidSizesAndDefaultsMatchTheOracle) {
  const fs::path dir = fs::temp_directory_path() / ("kv_mjcf_oracle_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "walker.xml";
  std::ofstream(file) << mjcf2kvx::testing::humanoid_xml();

  auto w = mjcf2kvx::load_mjcf_file(file, common_compiler::file_asset_reader());
  ASSERT_TRUE(w.has_value()) << w.error().text();
  const Counts ours = count_world(*w);
  EXPECT_EQ(ours.nq, 28);
  EXPECT_EQ(ours.njnt, 22);

#ifdef KAVEL_HAVE_MUJOCO
  char error[1000] = "";
  mjModel* m = mj_loadXML(file.c_str(), nullptr, error, sizeof error);
  ASSERT_NE(m, nullptr) << error;
  expect_sizes_match(ours, m);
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

// World position of every link, joints at zero, in depth-first order.
void link_positions(const bsd::Link& l, const bsd::Quatf& q, const std::array<float, 3>& p,
                    std::vector<std::array<double, 3>>& out) {
  auto rotate = [](const bsd::Quatf& r, std::array<float, 3> v) {
    const float x = r.c[0], y = r.c[1], z = r.c[2], w = r.c[3];
    const std::array<float, 3> t{2 * (y * v[2] - z * v[1]), 2 * (z * v[0] - x * v[2]),
                                 2 * (x * v[1] - y * v[0])};
    return std::array<float, 3>{v[0] + w * t[0] + (y * t[2] - z * t[1]),
                                v[1] + w * t[1] + (z * t[0] - x * t[2]),
                                v[2] + w * t[2] + (x * t[1] - y * t[0])};
  };
  const auto d = rotate(q, l.local_translation.c);
  const std::array<float, 3> pos{p[0] + d[0], p[1] + d[1], p[2] + d[2]};
  out.push_back({pos[0], pos[1], pos[2]});
  const auto& a = q.c;
  const auto& b = l.local_rotation.c;
  const bsd::Quatf rot{{a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                        a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
                        a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]}};
  for (const auto& c : l.children) link_positions(c, rot, pos, out);
}

// Every orientation form, in both angle units and two Euler sequences: the
// links' world positions after forward kinematics are the oracle's.
TEST(MjcfOracle, LinkPositionsAfterForwardKinematics) {
#ifdef KAVEL_HAVE_MUJOCO
  const fs::path dir = fs::temp_directory_path() / ("kv_mjcf_fk_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    std::string compiler;
    std::string orient[5];
  };
  const Case cases[] = {
      {"<compiler angle='degree'/>",
       {"euler='10 20 30'", "axisangle='1 1 0 45'", "xyaxes='0 1 0 -1 0 0'", "zaxis='1 1 1'",
        "quat='0.9 0.1 0.3 -0.2'"}},
      {"<compiler angle='radian' eulerseq='zyx'/>",
       {"euler='0.3 -0.5 1.1'", "axisangle='0 1 1 0.7'", "xyaxes='1 1 0 -1 1 0'", "zaxis='0 -1 0'",
        "euler='1 2 3'"}},
  };
  for (const Case& c : cases) {
    std::string bodies;
    for (int i = 0; i < 5; ++i)
      bodies += "<body name='b" + std::to_string(i) + "' pos='0.1 0.2 0.3' " + c.orient[i] +
                "><joint/><geom size='0.05'/>";
    for (int i = 0; i < 5; ++i) bodies += "</body>";
    const fs::path file = dir / "chain.xml";
    std::ofstream(file) << "<mujoco>" + c.compiler + "<worldbody>" + bodies +
                               "</worldbody></mujoco>";
    auto w = mjcf2kvx::load_mjcf_file(file, common_compiler::file_asset_reader());
    ASSERT_TRUE(w.has_value()) << w.error().text();
    std::vector<std::array<double, 3>> ours;
    link_positions(w->hierarchy.bodies.at(0).link, bsd::Quatf{}, {0, 0, 0}, ours);
    char error[1000] = "";
    mjModel* m = mj_loadXML(file.c_str(), nullptr, error, sizeof error);
    ASSERT_NE(m, nullptr) << error;
    mjData* d = mj_makeData(m);
    mj_forward(m, d);
    ASSERT_EQ(static_cast<int>(ours.size()), m->nbody - 1);
    for (int b = 1; b < m->nbody; ++b)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(ours[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(k)],
                    d->xpos[3 * b + k], 1e-5)
            << c.compiler << " body " << b;
    mj_deleteData(d);
    mj_deleteModel(m);
  }
  fs::remove_all(dir);
#endif
}

// Frames, a replicate and two attachments against a twin written out by
// hand (the oracle's loader knows none of the three): the same sizes.
TEST(MjcfOracle, FramesReplicateAndAttachMatchTheirHandExpandedTwins) {
  const fs::path dir = fs::temp_directory_path() / ("kv_mjcf_twins_" + std::to_string(::getpid()));
  fs::create_directories(dir / "arm");
  std::ofstream(dir / "arm" / "arm.xml") << R"(<mujoco model="arm">
  <worldbody><body name="upper" pos="0 0 -.1"><joint name="shoulder" axis="0 1 0"/>
    <geom type="capsule" fromto="0 0 0 0 0 -.3" size=".03"/>
    <body name="lower" pos="0 0 -.3"><joint name="elbow" axis="0 1 0"/>
      <geom type="capsule" fromto="0 0 0 0 0 -.25" size=".03"/></body></body></worldbody>
  <actuator><motor name="m" joint="shoulder"/></actuator>
</mujoco>)";
  std::ofstream(dir / "ours.xml") << R"(<mujoco>
  <asset><model name="arm" file="arm/arm.xml"/></asset>
  <worldbody>
    <geom type="plane" size="5 5 .1"/>
    <body name="base" pos="0 0 1"><freejoint/><geom type="box" size=".2 .2 .1"/>
      <frame pos="0 .25 0"><attach model="arm" prefix="l_"/></frame>
      <frame pos="0 -.25 0"><attach model="arm" prefix="r_"/></frame>
    </body>
    <frame pos="2 0 0" euler="0 0 90">
      <replicate count="3" sep="_" offset=".5 0 0">
        <body name="b" pos="0 0 .2"><joint name="j" type="slide" axis="0 0 1"/>
          <geom size=".1"/></body>
      </replicate>
    </frame>
  </worldbody>
  <actuator><motor joint="j_1"/></actuator>
</mujoco>)";
  std::string arms;
  for (const char* p : {"l_", "r_"}) {
    const std::string n = p;
    const std::string y = n == "l_" ? ".25" : "-.25";
    arms += "<body name='" + n + "upper' pos='0 " + y + " -.1'><joint name='" + n +
            "shoulder' axis='0 1 0'/><geom type='capsule' fromto='0 0 0 0 0 -.3' size='.03'/>"
            "<body name='" +
            n + "lower' pos='0 0 -.3'><joint name='" + n +
            "elbow' axis='0 1 0'/><geom type='capsule' fromto='0 0 0 0 0 -.25' size='.03'/>"
            "</body></body>";
  }
  std::string bodies;
  for (int k = 0; k < 3; ++k) {
    const std::string i = std::to_string(k);
    bodies += "<body name='b_" + i + "' pos='2 " + std::to_string(0.5 * k) +
              " .2'><joint name='j_" + i + "' type='slide' axis='0 0 1'/><geom size='.1'/></body>";
  }
  std::ofstream(dir / "twin.xml") << "<mujoco><worldbody><geom type='plane' size='5 5 .1'/>"
                                     "<body name='base' pos='0 0 1'><freejoint/>"
                                     "<geom type='box' size='.2 .2 .1'/>" +
                                         arms + "</body>" + bodies +
                                         "</worldbody><actuator><motor joint='j_1'/>"
                                         "<motor name='l_m' joint='l_shoulder'/>"
                                         "<motor name='r_m' joint='r_shoulder'/></actuator>"
                                         "</mujoco>";
  auto w = mjcf2kvx::load_mjcf_file(dir / "ours.xml", common_compiler::file_asset_reader());
  ASSERT_TRUE(w.has_value()) << w.error().text();
  const Counts ours = count_world(*w);
  EXPECT_EQ(ours.nbody, 8);
  EXPECT_EQ(ours.nq, 7 + 4 + 3);
  EXPECT_EQ(w->actuators.size(), 3u);
#ifdef KAVEL_HAVE_MUJOCO
  char error[1000] = "";
  mjModel* m = mj_loadXML((dir / "twin.xml").c_str(), nullptr, error, sizeof error);
  ASSERT_NE(m, nullptr) << error;
  expect_sizes_match(ours, m);
  EXPECT_EQ(static_cast<int>(w->actuators.size()), m->nu);
  EXPECT_EQ(static_cast<int>(w->tendon_set.joint_tendons.size()), m->ntendon);
  EXPECT_EQ(static_cast<int>(w->keyframes.size()), m->nkey);
  mj_deleteModel(m);
#endif
  fs::remove_all(dir);
}

}  // namespace
