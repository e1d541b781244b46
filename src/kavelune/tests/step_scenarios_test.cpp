// Whole steps checked against analytic truths: free fall, pendulum period
// and energy, implicit damping, soft and hard limits, friction loss.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/joint_plugins.h"
#include "kavelune-core/testing/fixtures.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

using namespace kavelune_core;
using kavelune_core::model::BuiltScene;
using kavelune_core::model::ForceDesc;
using kavelune_core::model::ForceType;
using kavelune_core::model::LinkDesc;
using kavelune_core::model::Options;
using kavelune_core::model::SceneBuilder;

namespace {

constexpr double kG = 9.81;

struct Sim {
  AnySet model;
  AnySet world;
  Sim(BuiltScene built, const Options& o)
      : model(kavelune::testing::make_step_model(std::move(built), o)),
        world(model::new_world_data(model)) {}
  Sim(std::string_view fixture, const Options& o)
      : model(kavelune::testing::make_step_model(fixture, o)),
        world(model::new_world_data(model)) {}
  data::DofKinematics& dofs() { return world.get_mut<data::DofKinematics>(); }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) kavelune::step_world(model, world);
  }
};

BuiltScene one_link(const LinkDesc& d) {
  SceneBuilder b;
  b.add_link(d);
  b.build_articulations();
  b.build_dof_link_map();
  return b.finish();
}

Options with_dt(Real dt) {
  Options o;
  o.timestep = dt;
  return o;
}

// Mean time between upward zero crossings of q over `seconds`.
double measured_period(Sim& sim, double dt, double seconds) {
  std::vector<double> crossings;
  double prev = sim.dofs().dof_pos[0];
  const int steps = static_cast<int>(seconds / dt);
  for (int n = 1; n <= steps; ++n) {
    sim.step();
    const double q = sim.dofs().dof_pos[0];
    if (prev < 0 && q >= 0) crossings.push_back((n - 1 + prev / (prev - q)) * dt);
    prev = q;
  }
  EXPECT_GE(crossings.size(), 3u);
  return (crossings.back() - crossings.front()) / double(crossings.size() - 1);
}

}  // namespace

TEST(StepScenarios, FreeFallFollowsTheDiscreteParabola) {
  Sim sim("free_body", with_dt(Real(0.01)));
  const std::vector<Real> q0 = sim.dofs().dof_pos;
  sim.step(100);
  const auto& d = sim.dofs();
  const double expected = -kG * 0.01 * 0.01 * 100 * 101 / 2;  // -4.95405
  EXPECT_NEAR(d.dof_pos[2] - q0[2], expected, 1e-4 * std::abs(expected));
  EXPECT_NEAR(d.dof_vel[2], -kG, 1e-4 * kG);
  EXPECT_NEAR(d.dof_acc[2], -kG, 1e-4 * kG);  // the solver's acceleration, written back
  for (int k : {0, 1}) EXPECT_EQ(d.dof_pos[k], q0[k]);
  for (int k = 3; k < 7; ++k) EXPECT_NEAR(d.dof_pos[k], q0[k], 1e-6) << k;
}

TEST(StepScenarios, PendulumPeriodAndArmature) {
  const double inertia = 1.0001;                         // m L^2 + I_cm about the axis
  const double t0 = 2 * M_PI * std::sqrt(inertia / kG);  // 2.0061 s
  for (Real armature : {Real(0), Real(0.5)}) {
    LinkDesc d = kavelune::testing::pendulum_link();
    d.armature = armature;
    Sim sim(one_link(d), with_dt(Real(1e-3)));
    sim.dofs().dof_pos[0] = Real(0.05);
    const double expected = t0 * std::sqrt((inertia + armature) / inertia);
    EXPECT_NEAR(measured_period(sim, 1e-3, 7.0), expected, 0.005 * expected) << armature;
  }
}

TEST(StepScenarios, PendulumEnergyStaysWithinOnePercentWithoutDrift) {
  Sim sim(one_link(kavelune::testing::pendulum_link()), with_dt(Real(1e-3)));
  sim.dofs().dof_pos[0] = 1;
  auto energy = [&] {
    const double q = sim.dofs().dof_pos[0], w = sim.dofs().dof_vel[0];
    return 0.5 * 1.0001 * w * w + kG * (1 - std::cos(q));
  };
  const double e0 = energy();
  double worst = 0, first_sum = 0, last_sum = 0;
  const int steps = 20000;
  for (int n = 0; n < steps; ++n) {
    sim.step();
    const double err = (energy() - e0) / e0;
    worst = std::max(worst, std::abs(err));
    if (n < steps / 4) first_sum += err;
    if (n >= steps - steps / 4) last_sum += err;
  }
  EXPECT_LT(worst, 0.01);
  // No trend: the mean error of the last five seconds is that of the first.
  EXPECT_NEAR(last_sum / (steps / 4), first_sum / (steps / 4), 1e-3);
}

TEST(StepScenarios, ImplicitJointDampingDecaysGeometrically) {
  struct Case {
    std::uint8_t mode;
    Real damping;
    double factor;
  };
  for (const Case c : {Case{0, 4, 2.0 / 2.04}, Case{1, 2, 1.0 / 1.02}}) {
    LinkDesc d = kavelune_core::testing::hinge_link(
        0, Vec3::UnitZ(), Vec3::Zero(),
        model::LinkInertia::from(1, Vec3::Zero(), Real(2) * Mat3::Identity()));
    d.damping = c.damping;
    d.spring_damper_mode = c.mode;
    Options o = with_dt(Real(0.01));
    o.disable_gravity = true;
    Sim sim(one_link(d), o);
    sim.dofs().dof_vel[0] = 1;
    sim.step(100);
    const double expected = std::pow(c.factor, 100);
    EXPECT_NEAR(sim.dofs().dof_vel[0], expected, 1e-5 * expected) << int(c.mode);
  }
}

// A horizontal slide on a joint spring k = 100: period 2 pi sqrt(m / k) for
// a force spring, 2 pi / sqrt(k) whatever the mass for an acceleration one.
TEST(StepScenarios, JointSpringPeriods) {
  struct Case {
    std::uint8_t mode;
    Real mass;
  };
  const double expected = 2 * M_PI / 10;  // 0.6283 s
  for (const Case c : {Case{0, 1}, Case{1, 5}}) {
    LinkDesc d = kavelune_core::testing::slide_link(
        0, Vec3::UnitX(), Vec3::Zero(),
        kavelune_core::testing::box_inertia(c.mass, Vec3(.1, .1, .1)));
    d.stiffness = 100;
    d.spring_damper_mode = c.mode;
    Options o = with_dt(Real(1e-3));
    o.disable_gravity = true;
    Sim sim(one_link(d), o);
    sim.dofs().dof_pos[0] = Real(0.1);
    EXPECT_NEAR(measured_period(sim, 1e-3, 3.0), expected, 0.005 * expected) << int(c.mode);
  }
}

namespace {
// A vertical slide of mass m resting on its lower limit at 0.
Sim slide_on_limit(Real mass, ForceDesc force) {
  LinkDesc d = kavelune_core::testing::slide_link(
      0, Vec3::UnitZ(), Vec3::Zero(), kavelune_core::testing::box_inertia(mass, Vec3(.1, .1, .1)));
  d.lower = 0;
  d.upper = 1;
  d.limit_force = force;
  return Sim(one_link(d), with_dt(Real(0.002)));
}
}  // namespace

TEST(StepScenarios, SoftLimitsSettleAtTheSpringDeflection) {
  const ForceDesc acc{ForceType::AccelerationSpring, {2500, 100}};
  const ForceDesc force{ForceType::ForceSpring, {2500, 100}};
  struct Case {
    ForceDesc desc;
    Real mass;
    double expected;
  };
  for (const Case& c :
       {Case{acc, 1, -kG / 2500}, Case{acc, 10, -kG / 2500}, Case{force, 10, -10 * kG / 2500}}) {
    Sim sim = slide_on_limit(c.mass, c.desc);
    sim.step(2000);
    EXPECT_NEAR(sim.dofs().dof_pos[0], c.expected, 0.03 * std::abs(c.expected))
        << int(c.desc.force_type) << " m " << c.mass;
  }
}

// A hard limit that is already moving back inside gives no row, so at rest
// the row is on every other step with twice the weight's impulse: the
// impulse averaged over all steps is the weight times dt.
TEST(StepScenarios, HardLimitHoldsTheWeight) {
  const Real mass = 3;
  const double dt = 0.002;
  Sim sim = slide_on_limit(mass, ForceDesc{ForceType::Hard, {0, 0.2f}});
  sim.step(500);
  double impulse = 0;
  const int steps = 500;
  for (int n = 0; n < steps; ++n) {
    sim.step();
    const auto& state = sim.world.get<pipeline::JointLimitData>().dof_limits.at(0);
    if (state.active) impulse += state.impulse;
  }
  EXPECT_LT(std::abs(sim.dofs().dof_pos[0]), 1e-3);
  EXPECT_NEAR(impulse / (steps * dt), mass * kG, 0.01 * mass * kG);
}

TEST(StepScenarios, FrictionLossHoldsAbove_AndYieldsBelow_TheGravityTorque) {
  const double q0 = 0.3, torque = kG * std::sin(q0);  // m g L sin q0
  for (double scale : {1.2, 0.8}) {
    LinkDesc d = kavelune::testing::pendulum_link();
    d.frictionloss = Real(scale * torque);
    Sim sim(one_link(d), with_dt(Real(1e-3)));
    sim.dofs().dof_pos[0] = Real(q0);
    sim.step(1000);
    const double moved = std::abs(sim.dofs().dof_pos[0] - q0);
    if (scale > 1) {
      EXPECT_LT(moved, 1e-5);
    } else {
      EXPECT_GT(moved, 1e-2);
    }
  }
}
