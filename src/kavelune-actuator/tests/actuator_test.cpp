// Actuators in compiled worlds: motor, position, velocity and general
// actuators with activation dynamics, checked against analytic motion.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kavel-log/testing/log_check.h"
#include "kavel-utils/fatal.h"
#include "kavelune-actuator/builder.h"
#include "kavelune-actuator/builtin/targets/joint.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/world_override.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune/step/world_step.h"

namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
namespace ka = kavelune_actuator;
using kavelune_core::AnySet;
using namespace kavelune_hl::testing;

constexpr double kG = 9.81;
constexpr double kPi = std::numbers::pi;

// Density giving a sphere of radius r the mass m.
float density_for(float m, float r) {
  return static_cast<float>(m / (4.0 / 3.0 * kPi * r * r * r));
}

// A hinge "j" about y with a 1 kg ball of radius 0.05 at `arm` below it.
bsd::World pendulum(float arm) {
  bsd::World w;
  bsd::Body b;
  b.link = make_link("arm", {}, {hinge(v3(0, 1, 0), {}, "j")},
                     {sphere_geom(0.05f, v3(0, 0, -arm), density_for(1, 0.05f))});
  w.hierarchy.bodies.push_back(std::move(b));
  return w;
}

bsd::Actuator actuator(bsd::ActuatorType type, bsd::ActuatorTarget target,
                       std::optional<bsd::Range> forcerange = {},
                       std::array<float, 6> gear = {1, 0, 0, 0, 0, 0}) {
  bsd::Actuator a;
  a.actuator_type = std::move(type);
  a.target = std::move(target);
  a.forcerange = forcerange;
  a.gear = gear;
  return a;
}
bsd::ActuatorTarget joint(std::string name) {
  return {bsd::ActuatorTarget::Joint{std::move(name)}};
}
bsd::ActuatorType position(float kp, float damping, bsd::DampingType type, float tc = 0) {
  return {bsd::ActuatorType::Position{{kp, damping, type, tc}}};
}

std::expected<AnySet, kavelune_hl::CompileError> compile(const bsd::World& w, double dt = 0.002,
                                                         bool gravity = true) {
  CompileExtras extras;
  extras.options.timestep = static_cast<kavel_utils::Real>(dt);
  extras.options.disable_gravity = !gravity;
  return compile_link_tree(w, std::move(extras), [](kavelune_hl::CompileContext& ctx) {
    return ka::ActuatorModelBuilder{}.build(ctx);
  });
}

void set_ctrl(AnySet& world, std::size_t i, float u) {
  const float v[] = {u};
  ka::ActuatorData::set_ctrls(world, v, i);
}

double q0(const AnySet& world) {
  return world.get<kd::DofKinematics>().dof_pos[0];
}
double v0(const AnySet& world) {
  return world.get<kd::DofKinematics>().dof_vel[0];
}

TEST(Actuator, MotorForceIsClampedBeforeTheGear) {
  // A ball of radius 0.1 on its own axis: I = 0.4 m r^2.
  bsd::World w;
  bsd::Body b;
  b.link = make_link("l", {}, {hinge(v3(0, 0, 1), {}, "j")}, {sphere_geom(0.1f)});
  w.hierarchy.bodies.push_back(std::move(b));
  w.actuators.push_back(
      actuator({bsd::ActuatorType::Motor{}}, joint("j"), bsd::Range{-4, 4}, {2, 0, 0, 0, 0, 0}));
  const double dt = 0.002;
  auto model = compile(w, dt, false);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  set_ctrl(world, 0, 5);
  kavelune::step_world(*model, world);
  const double m = 4.0 / 3.0 * kPi * 0.001 * 1000, I = 0.4 * m * 0.01;
  EXPECT_NEAR(v0(world) / dt, 8 / I, 1e-3 * 8 / I);

  // A per-world gain override takes effect at the next step, in that world only.
  AnySet other = km::new_world_data(*model);
  set_ctrl(other, 0, 1);
  km::override_for_write<ka::LowActuatorMutableParamsSet>(*model, other).items[0].gain = 0.5f;
  kavelune::step_world(*model, other);
  EXPECT_NEAR(v0(other) / dt, 1 / I, 1e-3 / I);
  EXPECT_EQ(world.try_get<ka::LowActuatorMutableParamsSet>(), nullptr);
}

TEST(Actuator, PositionActuatorSettlesWhereSpringMeetsGravity) {
  bsd::World w = pendulum(1);
  w.actuators.push_back(actuator(position(100, 10, bsd::DampingType::Kv), joint("j")));
  auto model = compile(w);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  set_ctrl(world, 0, 0.5f);
  for (int i = 0; i < 5000; ++i) kavelune::step_world(*model, world);
  // kp (0.5 - θ) = m g L sin θ.
  double th = 0.45;
  for (int i = 0; i < 50; ++i) {
    th -= (100 * (0.5 - th) - kG * std::sin(th)) / (-100 - kG * std::cos(th));
  }
  EXPECT_NEAR(th, 0.4567, 1e-3);
  EXPECT_NEAR(q0(world), th, 1e-3);
}

TEST(Actuator, CriticallyDampedImplicitPositionDoesNotOvershoot) {
  bsd::World w = pendulum(1);
  w.actuators.push_back(
      actuator(position(100, 1, bsd::DampingType::Dampratio), joint("j"), bsd::Range{-1000, 1000}));
  auto model = compile(w, 0.002, false);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  set_ctrl(world, 0, 0.5f);
  double peak = 0;
  for (int i = 0; i < 2000; ++i) {
    kavelune::step_world(*model, world);
    peak = std::max(peak, q0(world));
  }
  EXPECT_LT(peak, 0.5 * 1.01);
  EXPECT_NEAR(q0(world), 0.5, 1e-3);
}

TEST(Actuator, VelocityActuatorReachesItsControlWithinTheForceRange) {
  bsd::World w = pendulum(1);
  w.actuators.push_back(
      actuator({bsd::ActuatorType::Velocity{10}}, joint("j"), bsd::Range{-100, 100}));
  const double dt = 0.002;
  auto model = compile(w, dt, false);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  set_ctrl(world, 0, 3);
  for (int i = 0; i < 1500; ++i) {
    kavelune::step_world(*model, world);
    const auto& slots = world.get<ka::ActuatorData>().joint_constraint_forces;
    ASSERT_EQ(slots.size(), 1u);
    ASSERT_LE(std::fabs(slots[0].impulse), 100 * dt * (1 + 1e-5));
  }
  EXPECT_NEAR(v0(world), 3, 1e-3);
}

TEST(Actuator, ActivationDynamicsFollowTheirLaws) {
  const double dt = 0.01, tau = 0.1;
  struct Case {
    bsd::DynType type;
    float ctrl;
    std::optional<bsd::Range> actrange;
    std::function<double(int)> expected;
  };
  const Case cases[] = {
      {bsd::DynType::Filter, 1, {}, [&](int n) { return 1 - std::pow(1 - dt / tau, n); }},
      {bsd::DynType::FilterExact, 1, {}, [&](int n) { return 1 - std::exp(-n * dt / tau); }},
      {bsd::DynType::Integrator, 2, bsd::Range{0, 0.5f},
       [&](int n) { return std::min(2 * dt * n, 0.5); }},
  };
  for (const Case& c : cases) {
    bsd::World w = pendulum(1);
    bsd::GeneralParam g;
    g.dyntype = c.type;
    g.dynprm = {static_cast<float>(tau)};
    g.gainprm = {0};
    g.actrange = c.actrange;
    w.actuators.push_back(actuator({bsd::ActuatorType::General{g}}, joint("j")));
    auto model = compile(w, dt);
    ASSERT_TRUE(model) << model.error().message();
    AnySet world = km::new_world_data(*model);
    set_ctrl(world, 0, c.ctrl);
    for (int n = 1; n <= 50; ++n) {
      kavelune::step_world(*model, world);
      ASSERT_NEAR(world.get<ka::ActuatorData>().acts[0].value, c.expected(n), 1e-5)
          << static_cast<int>(c.type) << " step " << n;
    }
  }
  EXPECT_NEAR(1 - std::pow(0.9, 10), 0.6513, 1e-4);
}

TEST(Actuator, FilterWithoutTimeConstantFailsWorldCreation) {
  bsd::World w = pendulum(1);
  bsd::GeneralParam g;
  g.dyntype = bsd::DynType::Filter;
  g.dynprm = {0};
  g.gainprm = {1};
  w.actuators.push_back(actuator({bsd::ActuatorType::General{g}}, joint("j")));
  auto model = compile(w);
  ASSERT_TRUE(model) << model.error().message();
  try {
    (void)km::new_world_data(*model);
    FAIL() << "world creation succeeded";
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "dynprm (time constant) must be positive for Filter, got 0");
  }
}

TEST(Actuator, FloatingBaseGearOfMinusOneDrivesBackwards) {
  bsd::World w;
  bsd::Body b;
  b.free = bsd::FreeJoint{"base"};
  b.link = make_link("box", {}, {}, {sphere_geom(0.1f, {}, density_for(2, 0.1f))});
  w.hierarchy.bodies.push_back(std::move(b));
  w.actuators.push_back(actuator({bsd::ActuatorType::Motor{}},
                                 {bsd::ActuatorTarget::FloatingBase{"base"}}, {},
                                 {-1, 0, 0, 0, 0, 0}));
  const double dt = 0.002;
  auto model = compile(w, dt, false);
  ASSERT_TRUE(model) << model.error().message();
  EXPECT_EQ(model->get<ka::LowActuatorModel>().actuators.size(), 1u);
  AnySet world = km::new_world_data(*model);
  set_ctrl(world, 0, 1);
  kavelune::step_world(*model, world);
  const auto& v = world.get<kd::DofKinematics>().dof_vel;
  EXPECT_NEAR(v[0] / dt, -1.0 / 2, 1e-4);
  EXPECT_NEAR(v[1], 0, 1e-7);
}

TEST(Actuator, SceneFaultsAreCompileErrors) {
  struct Case {
    std::vector<bsd::Actuator> actuators;
    std::string message;
  };
  auto named = [](bsd::Actuator a, std::string n) {
    a.name = std::move(n);
    return a;
  };
  const bsd::Actuator motor = actuator({bsd::ActuatorType::Motor{}}, joint("j"));
  const Case cases[] = {
      {{named(motor, "X"), named(motor, "X")}, "Duplicate actuator name X "},
      {{actuator({bsd::ActuatorType::Velocity{-1}}, joint("j"))},
       "velocity actuator damping must be non-negative and finite"},
      {{actuator({bsd::ActuatorType::Motor{}}, joint("nope"))},
       "Joint name: 'nope' not found in the model"},
      {{actuator(position(10, -1, bsd::DampingType::Kv), joint("j"), bsd::Range{-1, 1})},
       "Negative damping is not supported"},
      {{named(actuator(position(10, 1, bsd::DampingType::Kv), joint("j"), bsd::Range{-1, 1},
                       {0, 0, 0, 0, 0, 0}),
              "flat")},
       "Implicit actuator flat drives no dof: its gear keeps no entry above 1e-4"},
  };
  for (const Case& c : cases) {
    bsd::World w = pendulum(1);
    w.actuators = c.actuators;
    auto model = compile(w);
    ASSERT_FALSE(model) << c.message;
    EXPECT_EQ(model.error().message(), c.message);
  }
}

TEST(Actuator, UnsupportedActuatorIsSkippedAndTheNextTakesSlotZero) {
  bsd::World w = pendulum(1);
  w.actuators.push_back(
      actuator(position(1, 0, bsd::DampingType::Kv), {bsd::ActuatorTarget::Link{"arm"}}));
  bsd::Actuator motor = actuator({bsd::ActuatorType::Motor{}}, joint("j"));
  motor.name = "m";
  w.actuators.push_back(motor);
  kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn, "zozoruze_zorezedi::builder",
                                       "actuator is not supported now, will be ignored");
  auto model = compile(w);
  ASSERT_TRUE(model) << model.error().message();
  const auto& set = model->get<ka::ApparentActuatorSet>();
  ASSERT_EQ(set.actuators.size(), 1u);
  EXPECT_EQ(set.find("m"), std::optional<ka::Index>(0));
  const auto& body_map = model->get<ka::Body2Actuators>();
  ASSERT_EQ(body_map.of_body(0).size(), 1u);
  EXPECT_EQ(body_map.of_body(0)[0], 0u);
}

}  // namespace

namespace {

TEST(Actuator, BallJointLengthIsTheGearAlongTheRotationVector) {
  kavelune_core::model::SceneJoint ball;
  ball.kind = km::JointKind::R3;
  const float s = std::sin(0.5f), c = std::cos(0.5f);
  struct Case {
    std::array<float, 4> q;
    double length;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, 0},
      {{0, 0, s, c}, 1.0},
      {{0, 0, -s, -c}, 1.0},  // the same rotation, other hemisphere
  };
  for (const Case& k : cases) {
    const std::vector<kavel_utils::Real> q(k.q.begin(), k.q.end());
    EXPECT_NEAR(ka::joint_actuator_length(ball, q, {0, 0, 1}), k.length, 1e-6);
  }
}

}  // namespace
