#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "kavelune-core/constraint/joint/joint_constraints.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/damping/damping_plugin.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/scene_builder.h"
#include "kavelune-core/testing/fixtures.h"

using namespace kavelune_core;
using namespace kavelune_core::model;
using namespace kavelune_core::pipeline;
using kavelune_core::testing::ball_link;
using kavelune_core::testing::box_inertia;
using kavelune_core::testing::slide_link;

namespace {

constexpr Real kInf = std::numeric_limits<Real>::infinity();

JointLimitData limit_states(const LowPhyScene& scene) {
  return {std::vector<LimitState>(scene.dof_limits.size()),
          std::vector<LimitState>(scene.spherical_limits.size())};
}

// A slide along z with limits [0, 1] under the given force model, and a ball
// joint with a 0.5 rad cone and friction loss 0.5.
BuiltScene limit_scene(ForceDesc force) {
  SceneBuilder b;
  LinkDesc s = slide_link(0, Vec3::UnitZ(), Vec3::Zero(), box_inertia(1, Vec3(0.1, 0.1, 0.1)));
  s.limit_force = force;
  s.lower = 0;
  s.upper = 1;
  b.add_link(s);
  LinkDesc ball = ball_link(0, Vec3::Zero(), box_inertia(1, Vec3(0.1, 0.1, 0.1)));
  ball.limit_force = ForceDesc{ForceType::Hard, {0, 0.2f}};
  ball.upper = 0.5f;
  ball.frictionloss = 0.5f;
  b.add_link(ball);
  b.build_articulations();
  b.build_dof_link_map();
  return b.finish();
}

}  // namespace

TEST(JointLimit, HardLimitRowOnlyWhileMovingOutward) {
  BuiltScene built = limit_scene(ForceDesc{ForceType::Hard, {0, 0.2f}});
  const LowPhyScene& scene = built.scene;
  ASSERT_EQ(scene.dof_limits.size(), 1u);
  JointLimitData limits = limit_states(scene);
  std::vector<Real> q(scene.num_dof_pos, 0), v(scene.num_dof_vel, 0);
  q[scene.dof_limits[0].dof_pos_index] = -0.01f;
  q[scene.joints[1].dof_pos_index + 3] = 1;
  UnilateralBuffer rows;
  rows.reset(scene.num_dof_vel);

  v[0] = 0.5f;  // already moving back inside
  joint_limit_push(scene, {q, v}, 0.01f, false, limits, rows);
  EXPECT_EQ(rows.row_count(), 0u);
  EXPECT_FALSE(limits.dof_limits[0].active);

  v[0] = -0.5f;
  limits.dof_limits[0].impulse = 0.3f;
  joint_limit_push(scene, {q, v}, 0.01f, false, limits, rows);
  ASSERT_EQ(rows.row_count(), 1u);
  EXPECT_TRUE(limits.dof_limits[0].active);
  EXPECT_EQ(rows.rows[0].lambda_lower_bound, 0);
  EXPECT_EQ(rows.rows[0].lambda_upper_bound, kInf);
  EXPECT_NEAR(rows.rows[0].position_error, -0.2f, 1e-6);
  EXPECT_EQ(rows.warm_starts[0], 0.3f);
}

TEST(JointLimit, UndampedSpringLimitIsAnExplicitForce) {
  const Real k = 1000;
  BuiltScene built = limit_scene(ForceDesc{ForceType::ForceSpring, {k, 0}});
  const LowPhyScene& scene = built.scene;
  std::vector<Real> q(scene.num_dof_pos, 0), v(scene.num_dof_vel, 0);
  q[0] = -0.01f;
  q[scene.joints[1].dof_pos_index + 3] = 1;
  JointLimitData limits = limit_states(scene);
  UnilateralBuffer rows;
  rows.reset(scene.num_dof_vel);
  joint_limit_push(scene, {q, v}, 0.01f, false, limits, rows);
  EXPECT_EQ(rows.row_count(), 0u);
  std::vector<Real> f(scene.num_dof_vel, 0), a(scene.num_dof_vel, 0);
  AnySet model = kavelune_core::testing::make_model_set(built);
  AnySet data = new_world_data(model), ws;
  data.get_mut<data::DofKinematics>().dof_pos = q;
  ExplicitForceContext fc{model, kavel_utils::object_pool_slot(), data, ws, f, a};
  JointLimitForce{}.compute(fc);
  EXPECT_NEAR(f[0], -k * -0.01f, 1e-4);
  EXPECT_EQ(a[0], 0);

  BuiltScene damped = limit_scene(ForceDesc{ForceType::ForceSpring, {k, 5}});
  joint_limit_push(damped.scene, {q, v}, 0.01f, false, limits, rows);
  EXPECT_EQ(rows.row_count(), 1u);
}

TEST(JointLimit, SphericalLimitAxisAndReadBack) {
  BuiltScene built = limit_scene(ForceDesc{ForceType::Hard, {0, 0.2f}});
  const LowPhyScene& scene = built.scene;
  std::vector<Real> q(scene.num_dof_pos, 0), v(scene.num_dof_vel, 0);
  const uint64_t p = scene.joints[1].dof_pos_index, d = scene.joints[1].dof_vel_index;
  // 1 rad about x, written with w < 0 (same rotation).
  q[p] = -std::sin(0.5f);
  q[p + 3] = -std::cos(0.5f);
  auto a = spherical_limit_angle(q.data() + p, v.data() + d);
  ASSERT_TRUE(a);
  EXPECT_NEAR(a->theta, 1.0f, 1e-5);
  EXPECT_NEAR(a->axis[0], 1.0f, 1e-6);
  q[p] = 0;
  q[p + 3] = 1;
  EXPECT_FALSE(spherical_limit_angle(q.data() + p, v.data() + d));  // identity: no axis
  q[p] = -std::sin(0.5f);
  q[p + 3] = -std::cos(0.5f);

  JointLimitData limits = limit_states(scene);
  UnilateralBuffer rows;
  rows.reset(scene.num_dof_vel);
  joint_limit_push(scene, {q, v}, 0.01f, false, limits, rows);
  ASSERT_EQ(rows.row_count(), 1u);  // the slide at 0 is inside its limits
  EXPECT_THAT(std::vector<uint64_t>(rows.col_indices), ::testing::ElementsAre(d));
  EXPECT_EQ(rows.rows[0].lambda_upper_bound, 0);  // violation above: (−∞, 0]

  std::vector<Real> impulses = {9, 7};
  std::vector<uint64_t> index = {1, 0};
  AnySet model, data, ws;
  AfterSolveContext ctx{model, impulses, index, 1, 2, {}, {}, 0, 0, data, ws};
  joint_limit_after_solve(limits, ctx);
  EXPECT_EQ(limits.spherical_limits[0].impulse, 9);  // global row 1 → island position 0
  EXPECT_EQ(limits.dof_limits[0].impulse, 0);
}

TEST(JointFriction, RowsPerDofBoundedByLossTimesDt) {
  BuiltScene built = limit_scene(ForceDesc{ForceType::Hard, {0, 0.2f}});
  const LowPhyScene& scene = built.scene;
  std::vector<Real> q(scene.num_dof_pos, 0), v(scene.num_dof_vel, 0);
  FrictionLossLambdas lambdas{std::vector<LimitState>(scene.num_dof_vel)};
  UnilateralBuffer rows;
  rows.reset(scene.num_dof_vel);
  joint_friction_push(scene, built.joint_friction_losses.items, {q, v}, 0.01f, lambdas, rows);
  ASSERT_EQ(rows.row_count(), 3u);  // the ball's three dofs; the slide has no loss
  for (const auto& r : rows.rows) {
    EXPECT_NEAR(r.lambda_lower_bound, -0.005f, 1e-7);
    EXPECT_NEAR(r.lambda_upper_bound, 0.005f, 1e-7);
    EXPECT_EQ(r.inv_eff_mass_scale, 1);
  }
  std::vector<Real> none(scene.joints.size(), 0);
  rows.reset(scene.num_dof_vel);
  joint_friction_push(scene, none, {q, v}, 0.01f, lambdas, rows);
  EXPECT_EQ(rows.row_count(), 0u);
  for (const auto& s : lambdas.states) EXPECT_FALSE(s.active);
}

TEST(ImplicitDamping, JointDampingRowsFiledPerMassGroup) {
  SceneBuilder b;
  LinkDesc ball = ball_link(0, Vec3::Zero(), box_inertia(1, Vec3(0.1, 0.1, 0.1)));
  ball.damping = 0.5f;
  ball.spring_damper_mode = 0;
  b.add_link(ball);
  LinkDesc s = slide_link(0, Vec3::UnitZ(), Vec3::Zero(), box_inertia(1, Vec3(0.1, 0.1, 0.1)));
  s.damping = -1;
  s.spring_damper_mode = 0;
  b.add_link(s);
  b.build_articulations();
  b.build_dof_link_map();
  BuiltScene built = b.finish();
  LowPhyScene& scene = built.scene;
  ASSERT_EQ(scene.articulations.size(), 2u);
  scene.joint_force_dampings[0] = 0.5f;  // the builder gives ball joints none; set it here
  scene.joint_force_dampings[1] = -1;

  std::vector<ArticulationDofInfo> infos;
  for (const auto& a : scene.articulations) infos.push_back({a.dof_start, a.ndof, false});
  std::vector<ArticulationTriple> t = {{0, 0, 0}, {1, 1, 1}};
  ConstraintIslandHierarchy h;
  h.build(infos, scene.num_dof_vel, t);
  ImplicitDampingForces forces;
  forces.reset(scene.num_dof_vel);
  MassGroupToDampingForces lists;
  lists.reset(h.mass_groups.size());
  DampingPushContext ctx{scene, forces, lists, h};
  joint_damping_compute(ctx);
  EXPECT_THAT(forces.col_indices, ::testing::ElementsAre(0, 1, 2));
  EXPECT_THAT(forces.dampings, ::testing::ElementsAre(0.5f, 0.5f, 0.5f));
  std::vector<uint64_t> group0;
  lists.for_each(0, [&](uint64_t r) { group0.push_back(r); });
  EXPECT_THAT(group0, ::testing::ElementsAre(0, 1, 2));
  EXPECT_EQ(lists.heads[1].first, -1);
  auto [stored, index] = push_damping_force(ctx, DampingJacobian::single(3, 1e-4f), 2.0f);
  EXPECT_FALSE(stored);
  EXPECT_EQ(forces.row_count(), 3u);
}
