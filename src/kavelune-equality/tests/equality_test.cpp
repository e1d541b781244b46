// Equality constraints in compiled worlds: a connect makes a pendulum of a
// free ball, a weld carries a ball on a driven arm, a joint equality couples
// two hinges.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <numbers>

#include "kavelune-actuator/builder.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-equality/builder.h"
#include "kavelune-equality/low/model.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune-sites/builder.h"
#include "kavelune/step/world_step.h"

namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
namespace ke = kavelune_equality;
using kavelune_core::AnySet;
using kavelune_core::Vec3;
using namespace kavelune_hl::testing;

constexpr double kG = 9.81;
constexpr double kPi = std::numbers::pi;

float density_for(float m, float r) {
  return static_cast<float>(m / (4.0 / 3.0 * kPi * r * r * r));
}

bsd::ImpedanceSpring stiff() {
  bsd::ImpedanceSpring s;
  s.spring = {1e5f, 630};
  s.impedance.d0 = 0.99f;
  s.impedance.dmax = 0.99f;
  s.impedance.width = 0.001f;
  s.impedance.middle = 0.5f;
  s.impedance.power = 2;
  return s;
}

std::expected<AnySet, kavelune_hl::CompileError> compile(const bsd::World& w, double dt = 0.002) {
  CompileExtras extras;
  extras.options.timestep = static_cast<kavel_utils::Real>(dt);
  return compile_link_tree(w, std::move(extras), [](kavelune_hl::CompileContext& ctx) {
    if (auto r = kavelune_sites::CompileSites{}.build(ctx); !r) return r;
    if (auto r = kavelune_actuator::ActuatorModelBuilder{}.build(ctx); !r) return r;
    return ke::EqualityConstraintsBuilder{}.build(ctx);
  });
}

bsd::Body free_ball(std::string name, bsd::Vec3f at) {
  bsd::Body b;
  b.free = bsd::FreeJoint{name};
  b.link = make_link(name, at, {}, {sphere_geom(0.05f, {}, density_for(1, 0.05f))});
  return b;
}

const kavelune_core::SpatialTransform& link_pose(const AnySet& model, const AnySet& world,
                                                 const std::string& link) {
  const auto& am = model.get<kavelune_hl::ApparentModel>();
  return world.get<kd::GlobalTransforms>().items.at(
      am.link_frames.at(*am.find_link(link)).carrier());
}

TEST(Equality, ConnectedBallSwingsAsAPendulum) {
  bsd::World w;
  w.hierarchy.bodies.push_back(free_ball("ball", v3(0, 0, 0)));
  bsd::EqualityConnect c;
  c.active = true;
  c.spring = stiff();
  c.connect_type.value = bsd::ConnectConstraintType::LinkAnchor{"ball", {}, v3(0, 0, 1)};
  w.equality_constraint_set.connects.push_back(c);
  const double dt = 0.002;
  auto model = compile(w, dt);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  // Swung 0.05 rad about the pivot (0, 0, 1).
  const double th = 0.05;
  auto& q = world.get_mut<kd::DofKinematics>().dof_pos;
  const Eigen::Quaternionf rot(Eigen::AngleAxisf(static_cast<float>(th), Eigen::Vector3f::UnitY()));
  const Eigen::Vector3f centre = Eigen::Vector3f(0, 0, 1) + rot * Eigen::Vector3f(0, 0, -1);
  const float values[] = {centre.x(), centre.y(), centre.z(), rot.x(), rot.y(), rot.z(), rot.w()};
  std::copy(std::begin(values), std::end(values), q.begin());

  std::vector<double> crossings;
  double prev = q[0], gap = 0;
  for (int i = 0; i < 5000 && crossings.size() < 4; ++i) {
    kavelune::step_world(*model, world);
    const auto& x = link_pose(*model, world, "ball");
    gap = std::max<double>(gap, (x.r + x.E.transpose() * Vec3(0, 0, 1) - Vec3(0, 0, 1)).norm());
    const double now = world.get<kd::DofKinematics>().dof_pos[0];
    if (prev > 0 && now <= 0) crossings.push_back((i + prev / (prev - now)) * dt);
    prev = now;
  }
  ASSERT_EQ(crossings.size(), 4u);
  const double I = 0.4 * 0.05 * 0.05, L = 1;
  const double expected = 2 * kPi * std::sqrt((I + L * L) / (kG * L));
  EXPECT_NEAR(expected, 2.0071, 1e-4);
  EXPECT_NEAR((crossings.back() - crossings.front()) / 3, expected, 0.01 * expected);
  EXPECT_LT(gap, 1e-3);
}

TEST(Equality, WeldHoldsTheInitialRelativePoseOnADrivenArm) {
  bsd::World w;
  bsd::Body arm;
  arm.link = make_link("arm", {}, {hinge(v3(0, 0, 1), {}, "h")},
                       {capsule_geom(0.03f, 0.2f, v3(0.25f, 0, 0))});
  w.hierarchy.bodies.push_back(std::move(arm));
  w.hierarchy.bodies.push_back(free_ball("ball", v3(0.5f, 0, 0)));
  bsd::EqualityWeld weld;
  weld.active = true;
  weld.spring = stiff();
  weld.weld_type.value =
      bsd::WeldConstraintType::LinkAnchor{"ball", "arm", v3(0.5f, 0, 0), {}, 1.0f};
  w.equality_constraint_set.welds.push_back(weld);
  bsd::Actuator drive;
  drive.actuator_type.value = bsd::ActuatorType::Velocity{50};
  drive.target.value = bsd::ActuatorTarget::Joint{"h"};
  drive.forcerange = bsd::Range{-1000, 1000};
  drive.gear = {1, 0, 0, 0, 0, 0};
  w.actuators.push_back(drive);
  auto model = compile(w);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  const float one[] = {1};
  kavelune_actuator::ActuatorData::set_ctrls(world, one, 0);
  double dp = 0, dr = 0;
  for (int i = 0; i < 2500; ++i) {
    kavelune::step_world(*model, world);
    const auto& a = link_pose(*model, world, "arm");
    const auto& b = link_pose(*model, world, "ball");
    const Vec3 expect = a.r + a.E.transpose() * Vec3(0.5f, 0, 0);
    dp = std::max<double>(dp, (b.r - expect).norm());
    const Eigen::AngleAxis<kavelune_core::Real> rel(kavelune_core::Mat3(b.E * a.E.transpose()));
    dr = std::max(dr, std::fabs(static_cast<double>(rel.angle())));
  }
  const auto& a = link_pose(*model, world, "arm");
  EXPECT_GT(std::acos(std::clamp(double(a.E(0, 0)), -1.0, 1.0)), 0.1);  // the arm turned
  EXPECT_NEAR(world.get<kd::DofKinematics>().dof_vel[0], 1, 0.05);
  EXPECT_LT(dp, 1e-3);
  EXPECT_LT(dr, 1e-3);
}

TEST(Equality, JointEqualityCouplesTwoHinges) {
  bsd::World w;
  for (auto [name, len] : {std::pair{"a", 1.0f}, std::pair{"b", 0.5f}}) {
    bsd::Body b;
    b.link = make_link(name, {}, {hinge(v3(0, 1, 0), {}, name)},
                       {sphere_geom(0.05f, v3(0, 0, -len), density_for(1, 0.05f))});
    w.hierarchy.bodies.push_back(std::move(b));
  }
  bsd::EqualityJoint j;
  j.active = true;
  j.spring = stiff();
  j.joint_a = "a";
  j.joint_b = "b";
  j.polycoeff = {0, 2, 0, 0, 0};
  w.equality_constraint_set.joints.push_back(j);
  auto model = compile(w);
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  auto& q = world.get_mut<kd::DofKinematics>().dof_pos;
  q[0] = 0.2f, q[1] = 0.1f;
  double err = 0, moved = 0;
  for (int i = 0; i < 1000; ++i) {
    kavelune::step_world(*model, world);
    const auto& p = world.get<kd::DofKinematics>().dof_pos;
    err = std::max(err, std::fabs(p[0] - 2.0 * p[1]));
    moved = std::max(moved, std::fabs(p[1] - 0.1));
  }
  EXPECT_GT(moved, 0.05);
  EXPECT_LT(err, 1e-3);
}

TEST(Equality, UnknownNamesAreCompileErrors) {
  struct Case {
    std::function<void(bsd::EqualityConstraintSet&)> add;
    std::string message;
  };
  const Case cases[] = {
      {[](auto& s) {
         bsd::EqualityConnect c;
         c.spring = stiff();
         c.connect_type.value = bsd::ConnectConstraintType::LinkAnchor{"x", {}, v3(0, 0, 0)};
         s.connects.push_back(c);
       },
       "invalid link name: x"},
      {[](auto& s) {
         bsd::EqualityWeld c;
         c.spring = stiff();
         c.weld_type.value = bsd::WeldConstraintType::SitePair{"x", "y", 1};
         s.welds.push_back(c);
       },
       "Site x not found"},
      {[](auto& s) {
         bsd::EqualityJoint c;
         c.spring = stiff();
         c.joint_a = "nope";
         s.joints.push_back(c);
       },
       "Joint name: 'nope' not found in the model"},
  };
  for (const Case& c : cases) {
    bsd::World w;
    w.hierarchy.bodies.push_back(free_ball("ball", v3(0, 0, 0)));
    c.add(w.equality_constraint_set);
    auto model = compile(w);
    ASSERT_FALSE(model) << c.message;
    EXPECT_EQ(model.error().message(), c.message);
  }
}

}  // namespace
