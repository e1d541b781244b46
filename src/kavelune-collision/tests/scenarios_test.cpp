// Analytic scenarios through whole steps: resting force, slip threshold and
// sliding acceleration on an incline, a resting stack, and torsional
// friction against a spin.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kavelune-collision/data.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/query.h"
#include "kavelune-collision/report.h"
#include "kavelune-collision/tests/link_geoms.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_collision {
namespace {

using kavelune::testing::ContactSceneParams;
using kavelune_core::AnySet;
namespace km = kavelune_core::model;

const kavelune_core::SpatialTransform& pose(const AnySet& world, std::size_t link) {
  return world.get<kavelune_core::data::GlobalTransforms>().items.at(link);
}

void steps(const AnySet& model, AnySet& world, int n) {
  for (int i = 0; i < n; ++i) kavelune::step_world(model, world);
}

using testing::LinkGeoms;

TEST(Scenarios, RestingBoxCarriesItsWeight) {
  ContactSceneParams p;
  AnySet model = kavelune::testing::contact_scene("box_on_plane", p);
  model.get_mut<ContactModel>().contact_forces_report = true;
  AnySet world = kavelune::testing::contact_scene_world(model, "box_on_plane", p);
  steps(model, world, 500);
  EXPECT_EQ(num_contacts(world), 4u);
  const LinkGeoms geoms(model);
  std::array<Real, 12> out{};
  const Index links[] = {2, 0};
  ASSERT_TRUE(link_net_contact_forces(geoms.map(), model, world, links, out).has_value());
  const Real weight = 2 * Real(9.81);
  EXPECT_NEAR(out[2], weight, 0.01 * weight);
  EXPECT_NEAR(out[0], 0, 1e-3);
  EXPECT_NEAR(out[1], 0, 1e-3);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(out[i], 0, 1e-2) << "moment " << i;
  // The ground takes the opposite force.
  EXPECT_NEAR(out[6 + 2], -out[2], 1e-4);
  EXPECT_TRUE(is_colliding(geoms.map(), world, 0, 2).value());
  EXPECT_FALSE(is_colliding(geoms.map(), world, 0, 1).value());
  EXPECT_FALSE(is_colliding(geoms.map(), world, 0, 99).has_value());
}

TEST(Scenarios, SphereDroppedOnThePlaneComesToRest) {
  ContactSceneParams p;
  p.force = {km::ForceType::Hard, {0, Real(0.2), 0, 0, 0, 0, 0}};
  AnySet model = kavelune::testing::contact_scene("sphere_on_plane", p);
  AnySet world = kavelune::testing::contact_scene_world(model, "sphere_on_plane", p);
  world.get_mut<kavelune_core::data::DofKinematics>().dof_pos.at(2) = Real(0.3);
  steps(model, world, 1000);
  EXPECT_NEAR(pose(world, 2).r.z(), 0.1 + p.margin, 2e-4);
}

// Displacement along the slope of a box released on an incline, after t s.
Real slide_distance(Real angle_deg, Real mu, Real t, Real* accel) {
  ContactSceneParams p;
  p.incline_deg = angle_deg;
  p.mu = mu;
  // Two directions: one of them runs down the slope, so the pyramid's bound
  // along the slope is exactly mu.
  p.friction_model = 2;
  AnySet model = kavelune::testing::contact_scene("box_on_incline", p);
  AnySet world = kavelune::testing::contact_scene_world(model, "box_on_incline", p);
  const Real a = angle_deg * std::numbers::pi_v<Real> / 180;
  const kavelune_core::Vec3 down(std::cos(a), 0, -std::sin(a));  // down the slope
  steps(model, world, 10);                                       // settle the contact
  const kavelune_core::Vec3 start = pose(world, 2).r;
  const int n = int(t / p.timestep);
  steps(model, world, n / 2);
  const Real half = (pose(world, 2).r - start).dot(down);
  steps(model, world, n - n / 2);
  const Real s = (pose(world, 2).r - start).dot(down);
  // s(t) = v0 t + a t²/2 whatever the speed v0 after settling, so
  // s(t) - 2 s(t/2) = a t²/4.
  if (accel) *accel = 4 * (s - 2 * half) / (t * t);
  return s;
}

TEST(Scenarios, BoxOnInclineSticksBelowTheFrictionAngleAndSlidesAbove) {
  const Real angle = 20;  // tan = 0.364
  const Real g = Real(9.81);
  EXPECT_LT(std::fabs(slide_distance(angle, Real(0.5), 2, nullptr)), 1e-3);
  Real accel = 0;
  const Real mu = Real(0.2);
  const Real s = slide_distance(angle, mu, 1, &accel);
  EXPECT_GT(s, 0.1);
  const Real a = angle * std::numbers::pi_v<Real> / 180;
  const Real expected = g * (std::sin(a) - mu * std::cos(a));
  EXPECT_NEAR(accel, expected, 0.02 * expected);
}

// Ten equal boxes stacked flush: every box-box pair keeps its four corners
// step after step, so the stack neither rocks nor creeps. Both solver
// families must hold it.
TEST(Scenarios, StackOfTenBoxesRestsForTenSeconds) {
  for (kavelune_core::SolverKind solver :
       {kavelune_core::SolverKind::PGS, kavelune_core::SolverKind::Newton}) {
    ContactSceneParams p;
    p.solver_kind = solver;
    AnySet model = kavelune::testing::contact_scene("stack10", p);
    AnySet world = kavelune::testing::contact_scene_world(model, "stack10", p);
    steps(model, world, 500);  // settle into the contacts' sag
    std::vector<kavelune_core::Vec3> start;
    for (std::size_t b = 0; b < 10; ++b) start.push_back(pose(world, 2 + 2 * b).r);
    for (int i = 0; i < 5000; ++i) {
      kavelune::step_world(model, world);
      ASSERT_EQ(num_contacts(world), 40u)
          << "solver " << kavelune_core::solver_kind_name(solver) << " step " << i;
    }
    for (std::size_t b = 0; b < 10; ++b) {
      EXPECT_LT((pose(world, 2 + 2 * b).r - start[b]).norm(), 1e-3)
          << "solver " << kavelune_core::solver_kind_name(solver) << " box " << b;
    }
  }
}

// Boxes dropped onto each other, slightly off centre: after the impacts each
// rests on the one below, one box height higher, with four contacts a pair.
TEST(Scenarios, DroppedBoxesEndStacked) {
  ContactSceneParams p;
  AnySet model = kavelune::testing::contact_scene("falling_stack", p);
  AnySet world = kavelune::testing::contact_scene_world(model, "falling_stack", p);
  steps(model, world, 1500);
  EXPECT_EQ(num_contacts(world), 20u);
  EXPECT_NEAR(pose(world, 2).r.z(), 0.08, 2e-3);
  for (std::size_t b = 1; b < 5; ++b) {
    EXPECT_NEAR(pose(world, 2 + 2 * b).r.z() - pose(world, 2 * b).r.z(), 0.16, 2e-3) << "box " << b;
  }
}

TEST(Scenarios, TorsionalFrictionOpposesTheSpin) {
  ContactSceneParams p;
  p.condim = 4;
  p.torsional = Real(0.01);
  p.spin = 5;
  AnySet model = kavelune::testing::contact_scene("spinning_sphere", p);
  model.get_mut<ContactModel>().contact_forces_report = true;
  AnySet world = kavelune::testing::contact_scene_world(model, "spinning_sphere", p);
  const auto& vel = world.get<kavelune_core::data::DofKinematics>().dof_vel;
  Real last = vel.at(5);
  const LinkGeoms geoms(model);
  for (int i = 0; i < 100; ++i) {
    kavelune::step_world(model, world);
    const Real w = world.get<kavelune_core::data::DofKinematics>().dof_vel.at(5);
    EXPECT_LE(w, last);
    last = w;
    std::array<Real, 6> out{};
    const Index sphere[] = {2};
    ASSERT_TRUE(link_net_contact_forces(geoms.map(), model, world, sphere, out).has_value());
    if (i > 0 && w > 0) {
      EXPECT_LT(out[5], 0) << "step " << i;
    }
  }
  EXPECT_LT(last, 5);
  EXPECT_GT(last, 0);
}

}  // namespace
}  // namespace kavelune_collision
