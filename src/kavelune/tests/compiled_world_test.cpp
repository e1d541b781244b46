// Physics of models compiled from World records: a hinge pendulum, the same
// pendulum with a jointless link merged into it, and an inertia override in
// one world of two.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kavelune-collision/query.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/link.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using kavelune_core::AnySet;
using namespace kavelune_hl::testing;

constexpr double kG = 9.81;
constexpr double kPi = std::numbers::pi;

// A hinge about y at the origin; the arm link carries a sphere L below the
// axis, and optionally a jointless child link carrying a second sphere.
bsd::World pendulum(float r, float L, std::optional<float> second_at = {}) {
  std::vector<bsd::Link> children;
  if (second_at) {
    children.push_back(make_link("bob2", v3(0, 0, -*second_at), {}, {sphere_geom(r)}));
  }
  bsd::World w;
  bsd::Body b;
  b.link = make_link("arm", {}, {hinge(v3(0, 1, 0))}, {sphere_geom(r, v3(0, 0, -L))},
                     std::move(children));
  w.hierarchy.bodies.push_back(std::move(b));
  return w;
}

// Period from downward zero crossings of the hinge angle, released at 0.05 rad.
double measured_period(const AnySet& model, AnySet& world) {
  auto& dofs = world.get_mut<kd::DofKinematics>();
  dofs.dof_pos.at(0) = 0.05f;
  const double h = model.get<km::Options>().timestep;
  std::vector<double> crossings;
  double prev = dofs.dof_pos[0];
  for (int i = 0; i < 5000 && crossings.size() < 4; ++i) {
    kavelune::step_world(model, world);
    const double q = world.get<kd::DofKinematics>().dof_pos[0];
    if (prev > 0 && q <= 0) crossings.push_back((i + prev / (prev - q)) * h);
    prev = q;
  }
  EXPECT_EQ(crossings.size(), 4u);
  return (crossings.back() - crossings.front()) / 3;
}

TEST(CompiledWorld, HingePendulumSwingsAtItsPeriod) {
  const float r = 0.05f, L = 1;
  auto model = compile_link_tree(pendulum(r, L));
  ASSERT_TRUE(model) << model.error().message();
  AnySet world = km::new_world_data(*model);
  const double expected = 2 * kPi * std::sqrt((L * L + 0.4 * r * r) / (kG * L));
  EXPECT_NEAR(expected, 2.0071, 1e-4);
  EXPECT_NEAR(measured_period(*model, world), expected, 0.005 * expected);
}

TEST(CompiledWorld, MergedChildGivesTheCompoundPeriod) {
  const float r = 0.05f, L = 1, L2 = 0.5f;
  auto model = compile_link_tree(pendulum(r, L, L2));
  ASSERT_TRUE(model) << model.error().message();
  ASSERT_EQ(model->get<km::LowPhyScene>().links.size(), 2u);
  AnySet world = km::new_world_data(*model);
  // Equal spheres at L and L2: I = m (L^2 + L2^2 + 0.8 r^2), m g d = m g (L + L2).
  const double I = L * L + L2 * L2 + 0.8 * r * r;
  const double expected = 2 * kPi * std::sqrt(I / (kG * (L + L2)));
  EXPECT_NEAR(measured_period(*model, world), expected, 0.005 * expected);
}

TEST(CompiledWorld, InertiaOverrideChangesOneWorldOnly) {
  const float r = 0.05f, L = 1;
  auto model = compile_link_tree(pendulum(r, L));
  ASSERT_TRUE(model);
  AnySet plain = km::new_world_data(*model);
  AnySet heavy = km::new_world_data(*model);
  const double m = 4.1887903 * r * r * r * 1000;
  const double J = 0.05;
  ASSERT_TRUE(kavelune_hl::Link::of(*model, 0).set_inertia_override({J, J, J, 0, 0, 0}, heavy));
  const double heavy_period = 2 * kPi * std::sqrt((m * L * L + J) / (m * kG * L));
  EXPECT_NEAR(measured_period(*model, heavy), heavy_period, 0.005 * heavy_period);
  EXPECT_NEAR(measured_period(*model, plain), 2.0071, 0.005 * 2.0071);
}

TEST(CompiledWorld, SetBodyDofPosChecksTheLengthFirst) {
  auto model = compile_link_tree(pendulum(0.05f, 1));
  ASSERT_TRUE(model);
  AnySet world = km::new_world_data(*model);
  const std::vector<kavelune_core::Real> two{0.1f, 0.2f};
  EXPECT_EQ(kavelune_hl::set_body_dof_pos(*model, 0, world, two).error(),
            "expected 1 values, got 2");
  const std::vector<kavelune_core::Real> one{0.3f};
  ASSERT_TRUE(kavelune_hl::set_body_dof_pos(*model, 0, world, one));
  EXPECT_FLOAT_EQ(world.get<kd::DofKinematics>().dof_pos[0], 0.3f);
}

TEST(CompiledWorld, FloatingBaseQuaternionIsChecked) {
  bsd::World w;
  bsd::Body b;
  b.link = make_link("base", {}, {}, {sphere_geom(0.1f)});
  b.free = bsd::FreeJoint{"free"};
  w.hierarchy.bodies.push_back(b);
  auto model = compile_link_tree(w);
  ASSERT_TRUE(model);
  AnySet world = km::new_world_data(*model);
  const std::vector<kavelune_core::Real> bad{0, 0, 0, 0, 0, 0, 2};
  EXPECT_EQ(kavelune_hl::set_body_dof_pos(*model, 0, world, bad).error(),
            "The floating base quaternion is invalid. [0.0, 0.0, 0.0, 2.0]");
  const std::vector<kavelune_core::Real> joints_only{};
  EXPECT_TRUE(kavelune_hl::set_body_dof_pos(*model, 0, world, joints_only, false));
}

}  // namespace

namespace {

// Two free spheres overlapping above a plane, optionally with their links
// named as an ignored pair in the World.
AnySet overlapping_spheres(bool ignored) {
  bsd::World w;
  for (const char* name : {"a", "b"}) {
    bsd::Body b;
    bsd::Geometry g = sphere_geom(0.1f);
    g.name = std::string("g") + name;
    g.collision_mask = bsd::CollisionMask::collide_with_all();
    b.link = make_link(name, v3(name[0] == 'a' ? 0.0f : 0.15f, 0, 1), {}, {g});
    b.free = bsd::FreeJoint{};
    w.hierarchy.bodies.push_back(b);
  }
  if (ignored) w.collision_ignores.link_pairs.push_back({"a", "b"});
  w.simulate_option.friction_model = 4;
  return kavelune::testing::make_contact_model(w, {});
}

TEST(CompiledWorld, IgnoredLinkPairsComeFromTheWorld) {
  for (bool ignored : {false, true}) {
    const AnySet model = overlapping_spheres(ignored);
    AnySet world = km::new_world_data(model);
    kavelune::forward_world(model, world);
    const auto map = kavelune_collision::geom_map(model);
    EXPECT_EQ(kavelune_collision::is_colliding(map, world, 0, 1).value(), !ignored);
  }
}

}  // namespace

namespace {

// The capsule humanoid (free torso, ball and hinge joints, capsules on every
// link) compiled from its World steps without blowing up and starts at rest
// on its feet.
TEST(CompiledWorld, CapsuleHumanoidStepsFinite) {
  const AnySet model = kavelune::testing::contact_scene("capsule_humanoid");
  AnySet world = kavelune::testing::contact_scene_world(model, "capsule_humanoid");
  EXPECT_EQ(model.get<km::LowPhyScene>().num_dof_vel, 27u);
  for (int i = 0; i < 300; ++i) kavelune::step_world(model, world);
  const auto& dofs = world.get<kd::DofKinematics>();
  for (auto q : dofs.dof_pos) ASSERT_TRUE(std::isfinite(q));
  EXPECT_GT(dofs.dof_pos[2], 0.1);  // the torso has not sunk through the ground
}

}  // namespace
