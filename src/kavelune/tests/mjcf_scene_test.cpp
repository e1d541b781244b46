// MJCF documents loaded through the runtime's dispatch, then compiled and
// stepped: the compiled World must carry the physics the document states.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <expected>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "kavelune-actuator/low/model.h"
#include "kavelune-collision/data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/load/load_scene.h"
#include "kavelune/step/world_step.h"

namespace {

namespace fs = std::filesystem;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using kavelune_core::AnySet;

// The model a scene file compiles to, or the loader's or compiler's message.
std::expected<AnySet, std::string> load_and_compile(const fs::path& path) {
  auto w = kavelune::load_world_from_file(path);
  if (!w) return std::unexpected(w.error().text());
  auto model = kavelune::compile_model(*w);
  if (!model) return std::unexpected(model.error().message());
  return std::move(*model);
}

class MjcfScene : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kv_mjcf_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p;
  }
  fs::path dir_;
};

// A 1 kg point mass 1 m below a hinge, released at 5 degrees: the small
// swing period 2 pi sqrt(L / g) = 2.006 s.
TEST_F(MjcfScene, HingePendulumSwingsAtItsPeriod) {
  const fs::path p = write("pendulum.xml", R"(<mujoco model="pendulum">
  <compiler angle="degree" autolimits="true"/>
  <worldbody>
    <body name="arm">
      <joint name="swing" type="hinge" axis="0 1 0"/>
      <inertial pos="0 0 -1" mass="1" diaginertia="1e-6 1e-6 1e-6"/>
    </body>
  </worldbody>
</mujoco>)");
  auto model = load_and_compile(p);
  ASSERT_TRUE(model) << model.error();
  AnySet world = km::new_world_data(*model);
  auto& dofs = world.get_mut<kd::DofKinematics>();
  dofs.dof_pos.at(0) = 5.0f * std::numbers::pi_v<float> / 180.0f;
  const double h = model->get<km::Options>().timestep;
  std::vector<double> crossings;
  double prev = dofs.dof_pos[0];
  for (int i = 0; i < 20000 && crossings.size() < 4; ++i) {
    kavelune::step_world(*model, world);
    const double q = world.get<kd::DofKinematics>().dof_pos[0];
    if (prev > 0 && q <= 0) crossings.push_back((i + prev / (prev - q)) * h);
    prev = q;
  }
  ASSERT_EQ(crossings.size(), 4u);
  const double period = (crossings.back() - crossings.front()) / 3;
  EXPECT_NEAR(period, 2.006, 0.01 * 2.006);
}

// A free box dropped 5 cm onto the floor comes to rest on its face: centre
// at its half height, still.
TEST_F(MjcfScene, FreeBoxComesToRestOnTheFloor) {
  const fs::path p = write("box.xml", R"(<mujoco>
  <compiler angle="radian" autolimits="true"/>
  <worldbody>
    <geom name="floor" type="plane" size="0 0 1"/>
    <body name="box" pos="0 0 0.15"><freejoint/><geom type="box" size=".1 .1 .1"/></body>
  </worldbody>
</mujoco>)");
  auto compiled = load_and_compile(p);
  ASSERT_TRUE(compiled) << compiled.error();
  const AnySet& model = *compiled;
  AnySet world = km::new_world_data(model);
  const double h = model.get<km::Options>().timestep;
  for (int i = 0; i < static_cast<int>(2.0 / h); ++i) kavelune::step_world(model, world);
  const auto& dofs = world.get<kd::DofKinematics>();
  EXPECT_NEAR(dofs.dof_pos.at(2), 0.1, 0.005);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(dofs.dof_vel.at(i), 0.0, 1e-2) << i;
}

// Actuators compile from the scene file into the model: a position servo
// (kp 100) on a damped 1 kg, 1 m pendulum settles where the spring torque
// meets gravity, kp (u - q) = m g L sin q.
TEST_F(MjcfScene, PositionActuatorHoldsWhereSpringMeetsGravity) {
  const fs::path p = write("servo.xml", R"(<mujoco>
  <option timestep="0.002"/>
  <worldbody>
    <body name="arm">
      <joint name="swing" type="hinge" axis="0 1 0" damping="5"/>
      <inertial pos="0 0 -1" mass="1" diaginertia="1e-6 1e-6 1e-6"/>
    </body>
  </worldbody>
  <actuator><position name="servo" joint="swing" kp="100"/></actuator>
</mujoco>)");
  auto model = load_and_compile(p);
  ASSERT_TRUE(model) << model.error();
  AnySet world = km::new_world_data(*model);
  const float u[] = {0.5f};
  kavelune_actuator::ActuatorData::set_ctrls(world, u, 0);
  for (int i = 0; i < 5000; ++i) kavelune::step_world(*model, world);
  const double g = 9.81;
  double q = 0.45;
  for (int i = 0; i < 50; ++i) q -= (100 * (0.5 - q) - g * std::sin(q)) / (-100 - g * std::cos(q));
  EXPECT_NEAR(world.get<kd::DofKinematics>().dof_pos.at(0), q, 1e-3);
}

// The humanoid-like model (free root, 21 hinges, capsules, a floor) dropped
// from its authored pose, leaning forward, falls and lies still within 5 s:
// kinetic energy 1/2 v'H v below 1e-3 J all through the last second, the
// root below 0.3 m and no geom more than 5 mm into the floor.
TEST_F(MjcfScene, HumanoidDroppedFromItsAuthoredPoseLiesStill) {
  auto compiled = load_and_compile(KAVEL_HUMANOID_XML);
  ASSERT_TRUE(compiled) << compiled.error();
  const AnySet& model = *compiled;
  AnySet world = km::new_world_data(model);
  const double h = model.get<km::Options>().timestep;
  const int steps = static_cast<int>(std::lround(5.0 / h));
  const int last_second = static_cast<int>(std::lround(1.0 / h));
  double peak_energy = 0;
  for (int i = 0; i < steps; ++i) {
    kavelune::step_world(model, world);
    if (i < steps - last_second) continue;
    const auto& v = world.get<kd::DofKinematics>().dof_vel;
    const auto& hm = world.get<kavelune_core::pipeline::InertiaMatrixBiasForce>().mass_matrix;
    const std::size_t n = v.size();
    ASSERT_EQ(hm.size(), n * n);  // one articulation: the humanoid
    double e = 0;
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t c = 0; c < n; ++c) e += 0.5 * v[r] * hm[c * n + r] * v[c];
    peak_energy = std::max(peak_energy, e);
  }
  EXPECT_LT(peak_energy, 1e-3);
  EXPECT_LT(world.get<kd::DofKinematics>().dof_pos.at(2), 0.3);
  const auto& contacts = world.get<kavelune_collision::ContactData>().contacts;
  EXPECT_FALSE(contacts.empty());
  for (const auto& c : contacts) EXPECT_GT(c.depth, -0.005);
}

}  // namespace
