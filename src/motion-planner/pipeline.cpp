#include "motion-planner/pipeline.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/scene.h"

namespace motion_planner {

namespace km = kavelune_core::model;

std::string_view plan_status_name(PlanStatus s) {
  switch (s) {
    case PlanStatus::Success:
      return "success";
    case PlanStatus::IkFailed:
      return "ik_failed";
    case PlanStatus::StartInCollision:
      return "start_in_collision";
    case PlanStatus::GoalInCollision:
      return "goal_in_collision";
    case PlanStatus::AllGoalsInCollision:
      return "all_goals_in_collision";
    case PlanStatus::GoalAttemptBudgetExceeded:
      return "goal_attempt_budget_exceeded";
    case PlanStatus::PlanFailed:
      return "plan_failed";
  }
  return "";
}

void MotionPlanTimings::accumulate(const MotionPlanTimings& o) {
  start_collision_check += o.start_collision_check;
  ik += o.ik;
  goal_collision_filter += o.goal_collision_filter;
  goal_collision_check += o.goal_collision_check;
  path_planning += o.path_planning;
  simplification += o.simplification;
  time_parameterization += o.time_parameterization;
  end_effector_path_sampling += o.end_effector_path_sampling;
}

std::optional<std::string> PlanOutcome::failure_reason() const {
  const MotionPlanDiagnostics empty;
  const MotionPlanDiagnostics& d = diagnostics ? *diagnostics : empty;
  switch (status) {
    case PlanStatus::Success:
      return std::nullopt;
    case PlanStatus::IkFailed:
      if (d.best_ik_residual) {
        return fmt::format("IK failed to find a converged goal candidate; best residual was {:.6f}",
                           *d.best_ik_residual);
      }
      return "IK failed to find a converged goal candidate";
    case PlanStatus::StartInCollision:
      return "start configuration is in collision";
    case PlanStatus::GoalInCollision:
      return "goal configuration is in collision";
    case PlanStatus::AllGoalsInCollision:
      return "IK converged, but all converged goal candidates are in collision";
    case PlanStatus::GoalAttemptBudgetExceeded:
      return fmt::format(
          "RRT-Connect did not find a path within the goal attempt budget ({}/{}); {} "
          "collision-free goal candidate(s) were available",
          d.num_planning_attempts, d.max_goal_attempts.value_or(d.num_planning_attempts),
          d.num_collision_free_candidates);
    case PlanStatus::PlanFailed:
      return fmt::format(
          "RRT-Connect failed to find a path after {} collision-free goal attempt(s)",
          diagnostics ? d.num_planning_attempts : 0);
  }
  return std::nullopt;
}

std::optional<std::string> MotionPlannerSettings::validate() const {
  auto positive = [](Real v) { return std::isfinite(v) && v > 0; };
  if (!positive(max_velocity)) return "max_velocity must be finite and positive";
  if (!positive(max_acceleration)) return "max_acceleration must be finite and positive";
  if (!positive(step_size)) return "step_size must be finite and positive";
  if (!(goal_bias >= 0 && goal_bias <= 1)) return "goal_bias must be in [0, 1]";
  if (max_end_effector_waypoints == 0) return "max_end_effector_waypoints must be positive";
  return std::nullopt;
}

std::pair<Real, Real> goal_pose_errors(const kavelune_hl::Pose& target,
                                       const kavelune_hl::Pose& pose) {
  const kavelune_ik::Vec6 e = kavelune_ik::pose_difference(target, pose);
  return {e.tail<3>().norm(), e.head<3>().norm()};
}

MotionPlanner::MotionPlanner(const kavelune_core::AnySet& model, const kavelune_hl::Chain& chain)
    : chain_fingerprint_(chain.fingerprint),
      dof_count_(chain.dof_pos_indices.size()),
      space_(JointStateSpace::from_chain(model.get_data<km::LowPhyScene>(), chain)),
      checker_(model, chain),
      limits_(TimeParamLimits::uniform(chain.dof_pos_indices.size(), 2.0f, 10.0f)) {
  configure({});
}

std::optional<std::string> MotionPlanner::configure(const MotionPlannerSettings& s) {
  if (auto e = s.validate()) return e;
  limits_ = TimeParamLimits::uniform(dof_count_, s.max_velocity, s.max_acceleration);
  search_.max_iterations = s.max_iterations;
  search_.seed = s.seed;
  search_.step_size = s.step_size;
  search_.goal_bias = s.goal_bias;
  max_goal_attempts_ = s.max_goal_attempts;
  return_end_effector_waypoints_ = s.return_end_effector_waypoints;
  max_end_effector_waypoints_ = s.max_end_effector_waypoints;
  return_trajectory_end_effector_waypoints_ = s.return_trajectory_end_effector_waypoints;
  // A stream apart from the search's, which is seeded with `seed` itself.
  ik_seed_ = splitmix_mix((s.seed ^ 0x8F5F4C6D2B7A1931ull) + kSplitMixGamma);
  return std::nullopt;
}

CheckResult<void> MotionPlanner::binding(const PlanningContext& ctx,
                                         const CollisionState& state) const {
  if (chain_fingerprint_ != ctx.chain.fingerprint ||
      ctx.chain.dof_pos_indices.size() != dof_count_) {
    return std::unexpected(CollisionCheckError::state_mismatch());
  }
  return checker_.check_binding(ctx, state);
}

CheckResult<bool> MotionPlanner::is_collision_free(const PlanningContext& ctx,
                                                   CollisionState& state,
                                                   std::span<const Real> q) const {
  if (auto b = binding(ctx, state); !b) return std::unexpected(b.error());
  auto r = checker_.check_state(ctx, state, q);
  if (!r) return std::unexpected(r.error());
  return r->collision_free;
}

CheckResult<PlanOutcome> MotionPlanner::plan_path(const PlanningContext& ctx, CollisionState& state,
                                                  std::span<const Real> start,
                                                  std::span<const Real> goal, Clock::time_point t0,
                                                  MotionPlanTimings timings) const {
  PlanOutcome out;
  CheckResult<std::optional<JointPath>> path;
  {
    PhaseTimer timer(timings.path_planning);
    path = rrt_connect(search_, ctx, start, goal, space_, checker_, state);
  }
  if (!path) return std::unexpected(path.error());
  if (!*path) {
    out.status = PlanStatus::PlanFailed;
    out.timings = timings;
    out.timings.total = Clock::now() - t0;
    return out;
  }
  JointPath p = std::move(**path);
  {
    PhaseTimer timer(timings.simplification);
    if (auto r = simplify_path(simplifier_, ctx, p, space_, checker_, state); !r) {
      return std::unexpected(r.error());
    }
  }
  {
    PhaseTimer timer(timings.time_parameterization);
    out.trajectory.emplace(time_parameterize(limits_, p, space_));
  }
  out.status = PlanStatus::Success;
  out.path = std::move(p);
  out.timings = timings;
  out.timings.total = Clock::now() - t0;
  return out;
}

CheckResult<PlanOutcome> MotionPlanner::plan_with_prechecks(const PlanningContext& ctx,
                                                            CollisionState& state,
                                                            std::span<const Real> start,
                                                            std::span<const Real> goal) const {
  const Clock::time_point t0 = Clock::now();
  MotionPlanTimings timings;
  if (auto b = binding(ctx, state); !b) return std::unexpected(b.error());
  for (const char* stage : {"start", "goal"}) {
    const bool is_start = stage[0] == 's';
    CheckResult<StateCheckReport> r;
    {
      PhaseTimer timer(is_start ? timings.start_collision_check : timings.goal_collision_check);
      r = checker_.check_state(ctx, state, is_start ? start : goal);
    }
    if (!r) return std::unexpected(r.error());
    if (!r->collision_free) {
      PlanOutcome out;
      out.status = is_start ? PlanStatus::StartInCollision : PlanStatus::GoalInCollision;
      out.collision_failure = CollisionFailure{stage, *r};
      out.timings = timings;
      out.timings.total = Clock::now() - t0;
      return out;
    }
  }
  return plan_path(ctx, state, start, goal, t0, timings);
}

CheckResult<void> MotionPlanner::add_end_effector_waypoints(const PlanningContext& ctx,
                                                            CollisionState& state,
                                                            PlanOutcome& out) const {
  const Clock::time_point t0 = Clock::now();
  if (return_end_effector_waypoints_) {
    auto w = sample_end_effector_path(ctx, state, checker_, space_, *out.path,
                                      max_end_effector_waypoints_, end_effector_waypoint_spacing_);
    if (!w) return std::unexpected(w.error());
    out.end_effector_waypoints = std::move(*w);
  }
  if (return_trajectory_end_effector_waypoints_) {
    auto w = trajectory_end_effector_points(ctx, state, checker_, *out.trajectory);
    if (!w) return std::unexpected(w.error());
    out.trajectory_end_effector_waypoints = std::move(*w);
  }
  const Duration spent = Clock::now() - t0;
  out.timings.end_effector_path_sampling += spent;
  out.timings.total += spent;
  return {};
}

CheckResult<PlanOutcome> MotionPlanner::plan_joint_goal(const PlanningContext& ctx,
                                                        CollisionState& state,
                                                        std::span<const Real> goal) const {
  if (chain_fingerprint_ != ctx.chain.fingerprint) {
    return std::unexpected(CollisionCheckError::state_mismatch());
  }
  const std::vector<Real> start = ctx.chain.gather_dof_pos(ctx.snapshot.dof_pos);
  auto out = plan_with_prechecks(ctx, state, start, goal);
  if (!out) return out;
  if (out->status == PlanStatus::Success) {
    if (auto r = add_end_effector_waypoints(ctx, state, *out); !r) {
      return std::unexpected(r.error());
    }
  }
  return out;
}

CheckResult<PlanOutcome> MotionPlanner::plan_with_timings(
    const PlanningContext& ctx, CollisionState& state, std::span<const Real> start,
    MotionPlanTimings timings, Clock::time_point t0, GoalResolution res) const {
  PlanOutcome out;
  out.timings = timings;
  auto finish = [&](PlanOutcome& o) {
    o.diagnostics = res.diagnostics;
    o.timings.total = Clock::now() - t0;
  };
  if (res.diagnostics.num_converged_candidates == 0) {
    out.status = res.no_converged;
    finish(out);
    return out;
  }
  if (res.candidates.empty()) {
    out.status = res.all_colliding;
    finish(out);
    return out;
  }
  const std::uint64_t budget = max_goal_attempts_.value_or(res.candidates.size());
  for (std::size_t m = 0;; ++m) {
    if (m == res.candidates.size()) {
      out.status = PlanStatus::PlanFailed;
      res.diagnostics.num_planning_attempts = m;
      break;
    }
    if (m >= budget) {
      out.status = PlanStatus::GoalAttemptBudgetExceeded;
      res.diagnostics.num_planning_attempts = m;
      break;
    }
    const GoalCandidate& c = res.candidates[m];
    if (auto b = binding(ctx, state); !b) return std::unexpected(b.error());
    auto attempt = plan_path(ctx, state, start, c.configuration, Clock::now(), {});
    if (!attempt) return std::unexpected(attempt.error());
    out.timings.accumulate(attempt->timings);
    out.goal_config = c.configuration;
    if (attempt->status == PlanStatus::Success) {
      res.diagnostics.num_planning_attempts = m + 1;
      out.status = PlanStatus::Success;
      out.path = std::move(attempt->path);
      out.trajectory = std::move(attempt->trajectory);
      if (auto r = add_end_effector_waypoints(ctx, state, out); !r) {
        return std::unexpected(r.error());
      }
      break;
    }
  }
  finish(out);
  return out;
}

ColliderNames resolve_collider_names(const kavelune_hl::ApparentModel& m, Index collider) {
  ColliderNames out;
  if (collider >= m.collider_geoms.size() || m.collider_geoms[collider] == kavelune_hl::kNone) {
    return out;
  }
  const Index g = m.collider_geoms[collider];
  kavel_utils::check_index(g, m.geoms.size(), "geom");
  const kavelune_hl::ApparentGeom& geom = m.geoms[g];
  out.geom = geom.geom.name;
  if (geom.link && *geom.link < m.links.size()) out.link = m.links[*geom.link].name;
  return out;
}

// ---- End-effector waypoints -----------------------------------------------

CheckResult<std::vector<Real>> sample_end_effector_path(
    const PlanningContext& ctx, CollisionState& state, const CollisionChecker& checker,
    const JointStateSpace& space, const JointPath& path, std::uint64_t max_points, Real spacing) {
  if (auto b = checker.check_binding(ctx, state); !b) return std::unexpected(b.error());
  std::vector<Real> out;
  if (path.waypoint_count() == 0) return out;
  auto append = [&](std::span<const Real> q) -> CheckResult<void> {
    auto pose = checker.end_effector_pose(ctx, state, q);
    if (!pose) return std::unexpected(pose.error());
    out.insert(out.end(), {pose->t.x(), pose->t.y(), pose->t.z()});
    return {};
  };
  const std::vector<Real> lengths = path.segment_lengths(space);
  Real L = 0;
  for (Real l : lengths) L += l;
  if (!(L > 0)) {
    if (auto r = append(path.waypoint(0)); !r) return std::unexpected(r.error());
    return out;
  }
  const Real h = spacing > 0 && std::isfinite(spacing) ? spacing : 0.05f;
  std::uint64_t count = saturating_u64(std::ceil(L / h)) + 1;
  count = std::clamp<std::uint64_t>(count, 2, std::max<std::uint64_t>(max_points, 2));
  std::vector<Real> q(path.dim);
  std::size_t j = 0;
  Real A = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    const Real s = (Real(k) * L) / Real(count - 1);
    while (j + 1 < lengths.size() && s > A + lengths[j]) {
      A += lengths[j];
      ++j;
    }
    const Real f = lengths[j] > 0 ? std::clamp((s - A) / lengths[j], Real(0), Real(1)) : Real(0);
    space.interpolate(path.waypoint(j), path.waypoint(j + 1), f, q);
    if (auto r = append(q); !r) return std::unexpected(r.error());
  }
  return out;
}

CheckResult<std::vector<Real>> trajectory_end_effector_points(const PlanningContext& ctx,
                                                              CollisionState& state,
                                                              const CollisionChecker& checker,
                                                              const JointTrajectory& trajectory) {
  if (auto b = checker.check_binding(ctx, state); !b) return std::unexpected(b.error());
  std::vector<Real> out;
  for (const TrajectoryPoint& p : trajectory.points()) {
    auto pose = checker.end_effector_pose(ctx, state, p.positions);
    if (!pose) return std::unexpected(pose.error());
    out.insert(out.end(), {pose->t.x(), pose->t.y(), pose->t.z()});
  }
  return out;
}

}  // namespace motion_planner
