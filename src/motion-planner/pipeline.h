#pragma once
// The planning pipeline: start and goal checks, RRT-Connect, shortcutting,
// time stamps and, when asked, end-effector waypoints, for a joint goal or
// for the goal candidates of a Cartesian goal. Planning failures are
// statuses with a reason text; only collision-checker errors end a query
// without an outcome.
//
// A MotionPlanner is made for one chain of one model and answers any number
// of queries; each query is self-contained (generators seeded from the
// settings, trees emptied, timings from zero), so equal inputs give equal
// plans. Everything but the per-seed IK of a Cartesian goal runs on the
// calling thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-ik/solvers.h"
#include "motion-planner/collision_checker.h"
#include "motion-planner/sampling_planner.h"
#include "motion-planner/time_param.h"
#include "motion-planner/trajectory.h"

namespace motion_planner {

enum class PlanStatus : std::uint8_t {
  Success = 0,
  IkFailed = 1,
  StartInCollision = 2,
  GoalInCollision = 3,
  AllGoalsInCollision = 4,
  GoalAttemptBudgetExceeded = 5,
  PlanFailed = 6,
};
// "success", "ik_failed", "start_in_collision", ...
std::string_view plan_status_name(PlanStatus s);

using Duration = std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

struct MotionPlanTimings {
  Duration total{}, start_collision_check{}, ik{}, goal_collision_filter{}, goal_collision_check{},
      path_planning{}, simplification{}, time_parameterization{}, end_effector_path_sampling{};
  // Adds every phase of `o` but `total`.
  void accumulate(const MotionPlanTimings& o);
};

// Adds the time from its construction to its end to one phase.
class PhaseTimer {
 public:
  explicit PhaseTimer(Duration& into) : into_(into), start_(Clock::now()) {}
  ~PhaseTimer() { into_ += Clock::now() - start_; }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  Duration& into_;
  Clock::time_point start_;
};

struct RejectedIkCandidate {
  std::uint64_t seed_index = 0;
  Real residual = 0;
  Real distance_from_start = 0;
  std::optional<OrderedPair> first_collision;
  bool repaired = false;
};

struct MotionPlanDiagnostics {
  std::uint64_t num_ik_candidates = 0;
  std::uint64_t num_converged_candidates = 0;
  std::uint64_t num_collision_free_candidates = 0;
  std::uint64_t num_planning_attempts = 0;
  std::optional<std::uint64_t> max_goal_attempts;
  std::optional<Real> best_ik_residual;
  std::optional<Real> best_position_error;
  std::optional<Real> best_orientation_error;
  bool position_only = false;
  std::vector<RejectedIkCandidate> rejected_collision_candidates;  // at most 8
};

struct GoalCandidate {
  std::vector<Real> configuration;
  std::uint64_t seed_index = 0;
  Real residual = 0;
  Real distance_from_start = 0;
  Real position_error = 0;
  Real orientation_error = 0;
};

struct GoalResolution {
  MotionPlanDiagnostics diagnostics;
  std::vector<GoalCandidate> candidates;  // collision-free, in trial order
  PlanStatus no_converged = PlanStatus::IkFailed;
  PlanStatus all_colliding = PlanStatus::AllGoalsInCollision;
};

struct CollisionFailure {
  const char* stage = "start";  // "start" or "goal"
  StateCheckReport report;
};

struct PlanOutcome {
  PlanStatus status = PlanStatus::PlanFailed;
  std::optional<JointPath> path;
  std::optional<JointTrajectory> trajectory;
  std::optional<std::vector<Real>> goal_config;
  std::optional<CollisionFailure> collision_failure;
  std::optional<MotionPlanDiagnostics> diagnostics;
  std::optional<std::vector<Real>> end_effector_waypoints;  // x, y, z per point
  std::optional<std::vector<Real>> trajectory_end_effector_waypoints;
  MotionPlanTimings timings;

  // Nothing on success.
  std::optional<std::string> failure_reason() const;
};

// The planner's options as the Python layer sets them.
struct MotionPlannerSettings {
  Real max_velocity = 2.0f;       // per coordinate, rad/s (m/s for slides), finite, > 0
  Real max_acceleration = 10.0f;  // per coordinate, rad/s², finite, > 0
  std::uint64_t max_iterations = 5000;
  std::uint64_t seed = 42;
  Real step_size = 0.1f;   // finite, > 0
  Real goal_bias = 0.05f;  // [0, 1]
  std::optional<std::uint64_t> max_goal_attempts;
  bool return_end_effector_waypoints = false;
  std::uint64_t max_end_effector_waypoints = 512;  // > 0
  bool return_trajectory_end_effector_waypoints = false;

  // The first refused value's text ("max_velocity must be finite and
  // positive", "goal_bias must be in [0, 1]", ...), or nothing.
  std::optional<std::string> validate() const;
};

// A Cartesian goal as the Python layer builds it.
struct CartesianGoalRequest {
  bool position_only = true;
  Real orientation_tolerance = 0.01f;
  std::array<Real, 4> orientation_xyzw{0, 0, 0, 1};
  kavelune_ik::Vec3 position = kavelune_ik::Vec3::Zero();
  Real position_tolerance = 0.001f;
  std::uint64_t ik_max_iter = 100;
  Real ik_damping = 1e-3f;
  std::uint64_t num_ik_seeds = 64;
};

// (position error, orientation error) of an end-effector pose to a target.
std::pair<Real, Real> goal_pose_errors(const kavelune_hl::Pose& target,
                                       const kavelune_hl::Pose& pose);

class MotionPlanner {
 public:
  MotionPlanner(const kavelune_core::AnySet& model, const kavelune_hl::Chain& chain);

  // Refuses invalid settings with their text and leaves the planner as it
  // was; else applies them (limits repeated per coordinate) and derives the
  // IK seed.
  std::optional<std::string> configure(const MotionPlannerSettings& settings);

  const JointStateSpace& space() const { return space_; }
  const CollisionChecker& checker() const { return checker_; }
  CollisionChecker& checker() { return checker_; }
  std::uint64_t ik_seed() const { return ik_seed_; }

  CheckResult<PlanOutcome> plan_joint_goal(const PlanningContext& ctx, CollisionState& state,
                                           std::span<const Real> goal) const;
  CheckResult<PlanOutcome> plan_cartesian_goal(const PlanningContext& ctx, CollisionState& state,
                                               const CartesianGoalRequest& request) const;
  CheckResult<PlanOutcome> plan_with_prechecks(const PlanningContext& ctx, CollisionState& state,
                                               std::span<const Real> start,
                                               std::span<const Real> goal) const;
  CheckResult<PlanOutcome> plan_with_timings(const PlanningContext& ctx, CollisionState& state,
                                             std::span<const Real> start, MotionPlanTimings timings,
                                             Clock::time_point start_instant,
                                             GoalResolution resolution) const;

  CheckResult<bool> is_collision_free(const PlanningContext& ctx, CollisionState& state,
                                      std::span<const Real> q) const;

 private:
  CheckResult<void> binding(const PlanningContext& ctx, const CollisionState& state) const;
  CheckResult<PlanOutcome> plan_path(const PlanningContext& ctx, CollisionState& state,
                                     std::span<const Real> start, std::span<const Real> goal,
                                     Clock::time_point start_instant,
                                     MotionPlanTimings timings) const;
  CheckResult<void> add_end_effector_waypoints(const PlanningContext& ctx, CollisionState& state,
                                               PlanOutcome& out) const;

  std::array<std::uint64_t, 2> chain_fingerprint_;
  std::size_t dof_count_;
  JointStateSpace space_;
  CollisionChecker checker_;
  TimeParamLimits limits_;
  SamplingPlannerSettings search_;
  SimplifierSettings simplifier_;
  std::optional<std::uint64_t> max_goal_attempts_;
  bool return_end_effector_waypoints_ = false;
  std::uint64_t max_end_effector_waypoints_ = 512;
  Real end_effector_waypoint_spacing_ = 0.05f;
  bool return_trajectory_end_effector_waypoints_ = false;
  std::uint64_t ik_seed_ = 0;
};

// The geom name and its link's name of a low-level collider, each when known.
struct ColliderNames {
  std::optional<std::string> geom;
  std::optional<std::string> link;
};
ColliderNames resolve_collider_names(const kavelune_hl::ApparentModel& model, Index collider);

// End-effector positions evenly spaced by joint-space arc length along a
// path, and one per trajectory point.
CheckResult<std::vector<Real>> sample_end_effector_path(
    const PlanningContext& ctx, CollisionState& state, const CollisionChecker& checker,
    const JointStateSpace& space, const JointPath& path, std::uint64_t max_points, Real spacing);
CheckResult<std::vector<Real>> trajectory_end_effector_points(const PlanningContext& ctx,
                                                              CollisionState& state,
                                                              const CollisionChecker& checker,
                                                              const JointTrajectory& trajectory);

}  // namespace motion_planner
