// Fixed tendons in compiled worlds: length, limit, friction loss and spring
// against their analytic behaviour.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "kavelune-actuator/builder.h"
#include "kavelune-actuator/builtin/targets/tendon.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune-tendon/builder.h"
#include "kavelune-tendon/low/model.h"
#include "kavelune-tendon/low/plugin.h"
#include "kavelune/step/world_step.h"

namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
namespace kt = kavelune_tendon;
using kavelune_core::AnySet;
using namespace kavelune_hl::testing;

constexpr double kPi = std::numbers::pi;

float density_for(float m, float r) {
  return static_cast<float>(m / (4.0 / 3.0 * kPi * r * r * r));
}

// Bodies each on one joint, 1 kg balls; joint names as given.
bsd::World bodies(std::vector<bsd::Joint> joints) {
  bsd::World w;
  int i = 0;
  for (bsd::Joint& j : joints) {
    bsd::Body b;
    b.link = make_link("l" + std::to_string(i), v3(0, static_cast<float>(i), 0), {std::move(j)},
                       {sphere_geom(0.05f, v3(0, 0, -0.5f), density_for(1, 0.05f))});
    w.hierarchy.bodies.push_back(std::move(b));
    ++i;
  }
  return w;
}

bsd::JointTendon tendon(std::vector<std::pair<std::string, float>> nodes) {
  bsd::JointTendon t;
  for (auto& [n, wgt] : nodes) t.joints.push_back({n, wgt});
  return t;
}

void push(bsd::World& w, const std::string& joint) {
  bsd::Actuator a;
  a.actuator_type.value = bsd::ActuatorType::Motor{};
  a.target.value = bsd::ActuatorTarget::Joint{joint};
  a.gear = {1, 0, 0, 0, 0, 0};
  w.actuators.push_back(a);
}

std::expected<AnySet, kavelune_hl::CompileError> compile(const bsd::World& w, double dt = 0.002) {
  CompileExtras extras;
  extras.options.timestep = static_cast<kavel_utils::Real>(dt);
  extras.options.disable_gravity = true;
  return compile_link_tree(w, std::move(extras), [](kavelune_hl::CompileContext& ctx) {
    if (auto r = kt::TendonModelBuilder{}.build(ctx); !r) return r;
    return kavelune_actuator::ActuatorModelBuilder{}.build(ctx);
  });
}

void set_ctrls(AnySet& world, std::vector<float> u) {
  kavelune_actuator::ActuatorData::set_ctrls(world, u, 0);
}

TEST(Tendon, LengthIsTheWeightedSumOfJointPositions) {
  bsd::World w = bodies(
      {hinge(v3(0, 1, 0), {}, "a"), slide(v3(1, 0, 0), {}, "b"), hinge(v3(1, 0, 0), {}, "c")});
  w.tendon_set.joint_tendons.push_back(tendon({{"c", 0.5f}, {"a", -2}, {"b", 1.5f}}));
  auto model = compile(w);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  AnySet workspace;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < 5; ++i) {
    auto& dofs = world.get_mut<kd::DofKinematics>();
    for (auto& q : dofs.dof_pos) q = u(rng);
    for (auto& v : dofs.dof_vel) v = u(rng);
    kavelune_core::RunContext rc{*model, world, workspace};
    kt::UpdateTendonKinematics{}.run(rc);
    const auto& p = dofs.dof_pos;
    const auto& v = dofs.dof_vel;
    const auto& k = world.get<kt::TendonKinematics>();
    EXPECT_NEAR(k.lengths[0], 0.5 * p[2] - 2 * p[0] + 1.5 * p[1], 1e-6);
    EXPECT_NEAR(k.velocities[0], 0.5 * v[2] - 2 * v[0] + 1.5 * v[1], 1e-6);
  }
}

TEST(Tendon, LimitHoldsTwoPushedSliders) {
  bsd::World w = bodies({slide(v3(1, 0, 0), {}, "a"), slide(v3(1, 0, 0), {}, "b")});
  bsd::JointTendon t = tendon({{"a", 1}, {"b", 1}});
  t.limit = bsd::Range{-0.1f, 0.1f};
  t.limit_force.spring = {1e6f, 2000};
  t.limit_force.impedance = {0.99f, 0.99f, 0.001f, 0.5f, 2};
  w.tendon_set.joint_tendons.push_back(t);
  push(w, "a");
  push(w, "b");
  auto model = compile(w);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  set_ctrls(world, {10, 10});
  double longest = 0;
  for (int i = 0; i < 1000; ++i) {
    kavelune::step_world(*model, world);
    longest = std::max<double>(longest, world.get<kt::TendonKinematics>().lengths[0]);
  }
  const auto& q = world.get<kd::DofKinematics>().dof_pos;
  EXPECT_GT(q[0] + q[1], 0.09);
  EXPECT_LT(longest, 0.1 + 2e-3);
}

TEST(Tendon, FrictionLossHoldsBelowItAndSlipsAbove) {
  for (auto [force, accel] : {std::pair{4.0f, 0.0}, std::pair{6.0f, 1.0}}) {
    bsd::World w = bodies({slide(v3(1, 0, 0), {}, "a")});
    bsd::JointTendon t = tendon({{"a", 1}});
    t.frictionloss = 5;
    w.tendon_set.joint_tendons.push_back(t);
    push(w, "a");
    const double dt = 0.002;
    auto model = compile(w, dt);
    ASSERT_TRUE(model) << model.error().message();
    AnySet world = km::new_world_data(*model);
    set_ctrls(world, {force});
    const int n = 500;
    for (int i = 0; i < n; ++i) kavelune::step_world(*model, world);
    const double v = world.get<kd::DofKinematics>().dof_vel[0];
    if (accel == 0) {
      EXPECT_LT(std::fabs(v), 1e-4);
    } else {
      EXPECT_NEAR(v / (n * dt), accel, 0.05 * accel);
    }
  }
}

TEST(Tendon, SpringOscillatesAtItsPeriod) {
  bsd::World w = bodies({slide(v3(1, 0, 0), {}, "a")});
  bsd::JointTendon t = tendon({{"a", 1}});
  t.spring = bsd::StiffnessDamping{100, 0};
  t.spring_length.value = bsd::SpringLengthType::Fixed{0};
  w.tendon_set.joint_tendons.push_back(t);
  const double dt = 0.001;
  auto model = compile(w, dt);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  world.get_mut<kd::DofKinematics>().dof_pos[0] = 0.1f;
  std::vector<double> crossings;
  double prev = 0.1;
  for (int i = 0; i < 5000 && crossings.size() < 4; ++i) {
    kavelune::step_world(*model, world);
    const double q = world.get<kd::DofKinematics>().dof_pos[0];
    if (prev > 0 && q <= 0) crossings.push_back((i + prev / (prev - q)) * dt);
    prev = q;
  }
  ASSERT_EQ(crossings.size(), 4u);
  EXPECT_NEAR((crossings.back() - crossings.front()) / 3, 2 * kPi / 10, 0.01 * 2 * kPi / 10);
}

TEST(Tendon, ActuatorsDriveTheTendonLength) {
  // Explicit motor: f = 4 acts through gear 0.5 and weights (2, -1).
  {
    bsd::World w = bodies({slide(v3(1, 0, 0), {}, "a"), slide(v3(1, 0, 0), {}, "b")});
    bsd::JointTendon t = tendon({{"a", 2}, {"b", -1}});
    t.name = "t";
    w.tendon_set.joint_tendons.push_back(t);
    bsd::Actuator m;
    m.actuator_type.value = bsd::ActuatorType::Motor{};
    m.target.value = bsd::ActuatorTarget::Tendon{"t"};
    m.gear = {0.5f, 0, 0, 0, 0, 0};
    w.actuators.push_back(m);
    const double dt = 0.002;
    auto model = compile(w, dt);
    ASSERT_TRUE(model) << model.error().message();
    AnySet world = km::new_world_data(*model);
    set_ctrls(world, {4});
    kavelune::step_world(*model, world);
    const auto& v = world.get<kd::DofKinematics>().dof_vel;
    EXPECT_NEAR(v[0] / dt, 4, 1e-3);
    EXPECT_NEAR(v[1] / dt, -2, 1e-3);
  }
  // Implicit position actuator over two sliders: the length settles at the
  // control, each impulse within the force range.
  {
    bsd::World w = bodies({slide(v3(1, 0, 0), {}, "a"), slide(v3(1, 0, 0), {}, "b")});
    bsd::JointTendon t = tendon({{"a", 1}, {"b", 1}});
    t.name = "t";
    w.tendon_set.joint_tendons.push_back(t);
    bsd::Actuator p;
    p.actuator_type.value = bsd::ActuatorType::Position{{100, 20, bsd::DampingType::Kv, 0}};
    p.target.value = bsd::ActuatorTarget::Tendon{"t"};
    p.forcerange = bsd::Range{-50, 50};
    p.gear = {1, 0, 0, 0, 0, 0};
    w.actuators.push_back(p);
    const double dt = 0.002;
    auto model = compile(w, dt);
    ASSERT_TRUE(model) << model.error().message();
    AnySet world = km::new_world_data(*model);
    set_ctrls(world, {0.2f});
    for (int i = 0; i < 2000; ++i) {
      kavelune::step_world(*model, world);
      const auto& slots = world.get<kavelune_actuator::TendonActuatorConstraintData>().slots;
      ASSERT_EQ(slots.size(), 1u);
      ASSERT_LE(std::fabs(slots[0].impulse), 50 * dt * (1 + 1e-5));
    }
    EXPECT_NEAR(world.get<kt::TendonKinematics>().lengths[0], 0.2, 1e-3);
  }
}

TEST(Tendon, SceneFaultsAreCompileErrors) {
  struct Case {
    bsd::JointTendon tendon;
    std::string message;
  };
  bsd::JointTendon dead = tendon({{"a", 0}});
  dead.name = "dead";
  dead.frictionloss = 1;
  const Case cases[] = {
      {tendon({{"ball", 1}}), "only 1-dof joint is supported in joint tendon"},
      {tendon({{"x", 1}}), "Joint name 'x' not found in the model"},
      {dead, "Tendon dead has no node with a weight above 1e-4 for its limit or friction loss"},
  };
  for (const Case& c : cases) {
    bsd::World w = bodies({slide(v3(1, 0, 0), {}, "a"), ball({}, "ball")});
    w.tendon_set.joint_tendons.push_back(c.tendon);
    auto model = compile(w);
    ASSERT_FALSE(model) << c.message;
    EXPECT_EQ(model.error().message(), c.message);
  }
}

}  // namespace

namespace {

TEST(Tendon, ActuatorFaultsAreCompileErrors) {
  struct Case {
    std::string target;
    float weight;
    std::string message;
  };
  const Case cases[] = {
      {"nope", 1, "invalid tendon name"},
      {"t", 1e-5f, "Implicit actuator servo drives no dof: its gear keeps no entry above 1e-4"},
  };
  for (const Case& c : cases) {
    bsd::World w = bodies({slide(v3(1, 0, 0), {}, "a")});
    bsd::JointTendon t = tendon({{"a", c.weight}});
    t.name = "t";
    w.tendon_set.joint_tendons.push_back(t);
    bsd::Actuator p;
    p.name = "servo";
    p.actuator_type.value = bsd::ActuatorType::Position{{10, 1, bsd::DampingType::Kv, 0}};
    p.target.value = bsd::ActuatorTarget::Tendon{c.target};
    p.forcerange = bsd::Range{-1, 1};
    p.gear = {1, 0, 0, 0, 0, 0};
    w.actuators.push_back(p);
    auto model = compile(w);
    ASSERT_FALSE(model) << c.message;
    EXPECT_EQ(model.error().message(), c.message);
  }
}

}  // namespace
