// The planning pipeline on the arm and wall scene: a joint goal across the
// wall, its timing limits and determinism, Cartesian goals, every status and
// its reason text.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "kavelune-ik/testing/arm_fixture.h"
#include "motion-planner/pipeline.h"

namespace {

using namespace motion_planner;
using kavelune_ik::testing::ArmFixture;

// Reaching forward left and right of the wall; the straight swing between
// them passes through it.
const std::vector<Real> kLeft = {-0.8f, 0.9f, 0, 1.2f, 0, 0.6f, 0};
const std::vector<Real> kRight = {0.8f, 0.9f, 0, 1.2f, 0, 0.6f, 0};
const std::vector<Real> kIntoWall = {0, 0.9f, 0, 1.2f, 0, 0.6f, 0};

// A context bound to a fresh snapshot of the arm posed at `start`, with its
// collision state. The context refers to the snapshot: build it in place.
struct Bound {
  SceneSnapshot snap;
  PlanningContext ctx;
  CollisionState state;
  Bound(ArmFixture& f, const std::vector<Real>& start)
      : snap(posed_snapshot(f, start)),
        ctx(*PlanningContext::bind(f.model, f.chain, snap)),
        state(ctx) {}
  Bound(const Bound&) = delete;
  static SceneSnapshot posed_snapshot(ArmFixture& f, const std::vector<Real>& start) {
    f.set_positions(start);
    return SceneSnapshot::from_world(f.model, f.world);
  }
};

struct Scene {
  ArmFixture f;
  MotionPlanner planner;
  explicit Scene(double margin = 0.03)
      : f(kavelune::testing::kvx_arm7_wall_json(margin)), planner(f.model, f.chain) {}

  // Plans from `start` (written into the world) with a fresh snapshot.
  template <class Plan>
  PlanOutcome plan_from(const std::vector<Real>& start, Plan plan) {
    Bound b(f, start);
    auto out = plan(b.ctx, b.state);
    EXPECT_TRUE(out) << out.error().to_string();
    return std::move(*out);
  }
  PlanOutcome plan_joint(const std::vector<Real>& start, const std::vector<Real>& goal) {
    return plan_from(start, [&](const PlanningContext& ctx, CollisionState& state) {
      return planner.plan_joint_goal(ctx, state, goal);
    });
  }
  PlanOutcome plan_cartesian(const std::vector<Real>& start, const CartesianGoalRequest& req) {
    return plan_from(start, [&](const PlanningContext& ctx, CollisionState& state) {
      return planner.plan_cartesian_goal(ctx, state, req);
    });
  }
};

TEST(Pipeline, JointGoalAcrossTheWall) {
  Scene s;
  const PlanOutcome out = s.plan_joint(kLeft, kRight);
  ASSERT_EQ(out.status, PlanStatus::Success) << *out.failure_reason();
  EXPECT_FALSE(out.failure_reason());
  const JointPath& path = *out.path;
  ASSERT_GE(path.waypoint_count(), 3u);  // the direct swing collides
  EXPECT_TRUE(std::equal(kLeft.begin(), kLeft.end(), path.waypoint(0).begin()));
  EXPECT_TRUE(
      std::equal(kRight.begin(), kRight.end(), path.waypoint(path.waypoint_count() - 1).begin()));

  // Re-checked ten times finer against the wall without its margin.
  Scene bare(0.0);
  Bound bound(bare.f, kLeft);
  const PlanningContext& ctx = bound.ctx;
  CollisionState& st = bound.state;
  const auto direct =
      bare.planner.checker().check_motion(ctx, st, kLeft, kRight, 0.005f, bare.planner.space());
  EXPECT_FALSE(direct->collision_free);
  for (std::size_t i = 0; i + 1 < path.waypoint_count(); ++i) {
    const auto m = bare.planner.checker().check_motion(
        ctx, st, path.waypoint(i), path.waypoint(i + 1), 0.005f, bare.planner.space());
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->collision_free) << "segment " << i;
  }

  // Every segment obeys the velocity and from-rest acceleration limits.
  const auto& pts = out.trajectory->points();
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const double dt = pts[i + 1].time - pts[i].time;
    for (std::size_t k = 0; k < 7; ++k) {
      const double dq = std::abs(pts[i + 1].positions[k] - pts[i].positions[k]);
      EXPECT_LE(dq / dt, 2.0 * (1 + 1e-5));
      EXPECT_GE(dt, std::sqrt(2 * dq / 10.0) * (1 - 1e-5));
    }
  }

  // Equal seeds give bitwise equal plans.
  const PlanOutcome again = s.plan_joint(kLeft, kRight);
  EXPECT_EQ(again.path->data, path.data);
  EXPECT_EQ(again.trajectory->duration(), out.trajectory->duration());
}

TEST(Pipeline, JointGoalStatuses) {
  Scene s;
  const PlanOutcome start_hit = s.plan_joint(kIntoWall, kRight);
  EXPECT_EQ(start_hit.status, PlanStatus::StartInCollision);
  EXPECT_EQ(*start_hit.failure_reason(), "start configuration is in collision");
  ASSERT_TRUE(start_hit.collision_failure);
  EXPECT_STREQ(start_hit.collision_failure->stage, "start");
  // The pair names the wall and an arm link.
  const auto& apparent = s.f.model.get<kavelune_hl::ApparentModel>();
  const auto pair = *start_hit.collision_failure->report.first_collision;
  const ColliderNames a = resolve_collider_names(apparent, pair.first);
  const ColliderNames b = resolve_collider_names(apparent, pair.second);
  EXPECT_EQ(a.geom, "wall");
  EXPECT_FALSE(a.link);
  EXPECT_TRUE(b.geom && b.geom->starts_with("link") && b.link && b.link->starts_with("link"));
  EXPECT_FALSE(resolve_collider_names(apparent, 999).geom);
  EXPECT_GT(start_hit.collision_failure->report.num_contacts, 0u);
  const MotionPlanTimings& t = start_hit.timings;
  EXPECT_GT(t.start_collision_check.count(), 0);
  EXPECT_GT(t.total.count(), 0);
  for (Duration d : {t.ik, t.goal_collision_filter, t.goal_collision_check, t.path_planning,
                     t.simplification, t.time_parameterization, t.end_effector_path_sampling}) {
    EXPECT_EQ(d.count(), 0);
  }

  const PlanOutcome goal_hit = s.plan_joint(kLeft, kIntoWall);
  EXPECT_EQ(goal_hit.status, PlanStatus::GoalInCollision);
  EXPECT_EQ(*goal_hit.failure_reason(), "goal configuration is in collision");

  MotionPlannerSettings none;
  none.max_iterations = 0;
  ASSERT_FALSE(s.planner.configure(none));
  const PlanOutcome no_path = s.plan_joint(kLeft, kRight);
  EXPECT_EQ(no_path.status, PlanStatus::PlanFailed);
  EXPECT_EQ(*no_path.failure_reason(),
            "RRT-Connect failed to find a path after 0 collision-free goal attempt(s)");

  // A goal equal to the start: two waypoints, points at 0 and one epsilon.
  MotionPlannerSettings waypoints;
  waypoints.return_end_effector_waypoints = true;
  waypoints.return_trajectory_end_effector_waypoints = true;
  ASSERT_FALSE(s.planner.configure(waypoints));
  const PlanOutcome stay = s.plan_joint(kLeft, kLeft);
  ASSERT_EQ(stay.status, PlanStatus::Success);
  EXPECT_EQ(stay.path->waypoint_count(), 2u);
  EXPECT_EQ(stay.trajectory->points()[1].time, kTimeEps);
  EXPECT_EQ(stay.end_effector_waypoints->size(), 3u);
  EXPECT_EQ(stay.trajectory_end_effector_waypoints->size(), 6u);

  const std::vector<Real> six(6, 0);
  Bound bound(s.f, kLeft);
  const PlanningContext& ctx = bound.ctx;
  CollisionState& st = bound.state;
  EXPECT_EQ(s.planner.plan_joint_goal(ctx, st, six).error().to_string(),
            "chain dof position length mismatch: expected 7, got 6");
}

TEST(Pipeline, SettingsAreRefusedWithTheirText) {
  Scene s;
  auto with = [](auto edit) {
    MotionPlannerSettings m;
    edit(m);
    return m;
  };
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  struct Case {
    MotionPlannerSettings settings;
    const char* text;
  };
  const Case cases[] = {
      {with([](auto& m) { m.max_velocity = 0; }), "max_velocity must be finite and positive"},
      {with([&](auto& m) { m.max_velocity = nan; }), "max_velocity must be finite and positive"},
      {with([](auto& m) { m.max_acceleration = -1; }),
       "max_acceleration must be finite and positive"},
      {with([](auto& m) { m.step_size = INFINITY; }), "step_size must be finite and positive"},
      {with([](auto& m) { m.goal_bias = 1.5f; }), "goal_bias must be in [0, 1]"},
      {with([&](auto& m) { m.goal_bias = nan; }), "goal_bias must be in [0, 1]"},
      {with([](auto& m) { m.max_end_effector_waypoints = 0; }),
       "max_end_effector_waypoints must be positive"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.planner.configure(c.settings).value_or("accepted"), c.text);
  // A refused setting changes nothing: the planner still plans.
  EXPECT_EQ(s.plan_joint(kLeft, kRight).status, PlanStatus::Success);
}

TEST(Pipeline, CartesianGoals) {
  Scene s;
  CartesianGoalRequest reach;
  reach.position_only = true;
  reach.position = kavelune_ik::Vec3(0.45f, 0.35f, 0.45f);
  reach.position_tolerance = 1e-3f;
  const PlanOutcome out = s.plan_cartesian(kLeft, reach);
  ASSERT_EQ(out.status, PlanStatus::Success) << *out.failure_reason();
  ASSERT_TRUE(out.diagnostics);
  EXPECT_EQ(out.diagnostics->num_ik_candidates, 64u);
  EXPECT_TRUE(out.diagnostics->position_only);
  EXPECT_FALSE(out.diagnostics->best_orientation_error);
  EXPECT_GE(out.diagnostics->num_planning_attempts, 1u);
  // The goal configuration puts the tool on the point.
  s.f.set_positions(*out.goal_config);
  EXPECT_LE((s.f.chain.tip_pose(s.f.model, s.f.world).t - reach.position).norm(), 1e-3f);
  EXPECT_GT(out.timings.ik.count(), 0);
  // Equal inputs, equal plans.
  const PlanOutcome again = s.plan_cartesian(kLeft, reach);
  EXPECT_EQ(again.path->data, out.path->data);

  CartesianGoalRequest far = reach;
  far.position = kavelune_ik::Vec3(2.0f, 0, 0.35f);
  const PlanOutcome fail = s.plan_cartesian(kLeft, far);
  EXPECT_EQ(fail.status, PlanStatus::IkFailed);
  ASSERT_TRUE(fail.diagnostics->best_ik_residual);
  EXPECT_TRUE(std::regex_match(
      *fail.failure_reason(),
      std::regex(
          "IK failed to find a converged goal candidate; best residual was [0-9]+\\.[0-9]{6}")))
      << *fail.failure_reason();
  EXPECT_EQ(fail.diagnostics->num_converged_candidates, 0u);
  EXPECT_FALSE(fail.path);
}

TEST(Pipeline, GoalCandidateBudget) {
  Scene s;
  Bound bound(s.f, kLeft);
  const PlanningContext& ctx = bound.ctx;
  CollisionState& st = bound.state;
  // Candidates the search can never reach: each collides with the wall.
  auto resolution = [&](std::size_t count) {
    GoalResolution r;
    r.diagnostics.num_converged_candidates = count;
    r.diagnostics.num_collision_free_candidates = count;
    r.candidates.assign(count, GoalCandidate{kIntoWall});
    return r;
  };
  struct Case {
    std::optional<std::uint64_t> budget;
    std::size_t candidates;
    PlanStatus status;
    std::string reason;
  };
  const Case cases[] = {
      {12, 30, PlanStatus::GoalAttemptBudgetExceeded,
       "RRT-Connect did not find a path within the goal attempt budget (12/12); 30 collision-free "
       "goal candidate(s) were available"},
      {12, 5, PlanStatus::PlanFailed,
       "RRT-Connect failed to find a path after 5 collision-free goal attempt(s)"},
      {0, 3, PlanStatus::GoalAttemptBudgetExceeded,
       "RRT-Connect did not find a path within the goal attempt budget (0/0); 3 collision-free "
       "goal candidate(s) were available"},
  };
  for (const Case& c : cases) {
    MotionPlannerSettings m;
    m.max_goal_attempts = c.budget;
    ASSERT_FALSE(s.planner.configure(m));
    GoalResolution r = resolution(c.candidates);
    r.diagnostics.max_goal_attempts = c.budget;
    auto out = s.planner.plan_with_timings(ctx, st, kLeft, {}, Clock::now(), r);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, c.status);
    EXPECT_EQ(*out->failure_reason(), c.reason);
    EXPECT_EQ(out->goal_config.has_value(), c.budget != 0u);
  }
  GoalResolution none;
  auto ik_failed = s.planner.plan_with_timings(ctx, st, kLeft, {}, Clock::now(), none);
  EXPECT_EQ(*ik_failed->failure_reason(), "IK failed to find a converged goal candidate");
  none.diagnostics.num_converged_candidates = 2;
  auto all_hit = s.planner.plan_with_timings(ctx, st, kLeft, {}, Clock::now(), none);
  EXPECT_EQ(*all_hit->failure_reason(),
            "IK converged, but all converged goal candidates are in collision");
}

}  // namespace

namespace {

TEST(Pipeline, EndEffectorPathSamples) {
  Scene s;
  Bound bound(s.f, kLeft);
  const PlanningContext& ctx = bound.ctx;
  CollisionState& st = bound.state;
  std::vector<Real> moved = kLeft;
  moved[0] += 0.5f;  // one segment of joint-space length 0.5
  const JointPath path = JointPath::from_waypoints({kLeft, moved});
  auto count = [&](const JointPath& p, std::uint64_t max_points, Real spacing) {
    return sample_end_effector_path(ctx, st, s.planner.checker(), s.planner.space(), p, max_points,
                                    spacing)
               ->size() /
           3;
  };
  EXPECT_EQ(count(path, 512, 0.05f), 11u);
  EXPECT_EQ(count(path, 512, 0.0f), 11u);  // a bad spacing falls back to 0.05
  EXPECT_EQ(count(path, 512, -1.0f), 11u);
  EXPECT_EQ(count(path, 1, 0.05f), 2u);
  EXPECT_EQ(count(path, 4, 0.05f), 4u);
  EXPECT_EQ(count(JointPath::from_waypoints({kLeft, kLeft}), 512, 0.05f), 1u);
  const auto pts =
      *sample_end_effector_path(ctx, st, s.planner.checker(), s.planner.space(), path, 512, 0.05f);
  const auto first = *s.planner.checker().end_effector_pose(ctx, st, kLeft);
  const auto last = *s.planner.checker().end_effector_pose(ctx, st, moved);
  EXPECT_EQ(pts[0], first.t.x());
  EXPECT_NEAR(pts[pts.size() - 3], last.t.x(), 1e-6);
}

}  // namespace
