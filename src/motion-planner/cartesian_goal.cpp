// Cartesian goals: IK from many seeds (the start configuration and uniform
// samples), the converged and collision-free solutions ranked, then the
// pipeline tries them in turn.

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <tuple>

#include "brevant-parallel/fork_join.h"
#include "brevant-parallel/thread_pool.h"
#include "motion-planner/pipeline.h"

namespace motion_planner {

namespace {

constexpr std::size_t kMaxRejectedRecords = 8;

// IEEE total order as a signed integer key (-NaN < -inf < ... < inf < NaN).
std::int32_t total_order_key(Real x) {
  const std::int32_t b = std::bit_cast<std::int32_t>(x);
  return b ^ std::int32_t(std::uint32_t(b >> 31) >> 1);
}

struct IkProblem {
  const kavelune_ik::IkChain& chain;
  const kavelune_ik::SolverFrames& frames;
  const kavelune_ik::IkTarget& target;
  const kavelune_ik::DlsSolver& dls;
  std::span<const Real> start;
  const JointStateSpace& space;
};

// One seed's solve; nothing when the residual or a coordinate is not finite.
std::optional<GoalCandidate> solve_ik_seed(const IkProblem& p, std::span<const Real> seed,
                                           std::uint64_t index) {
  auto& pool = kavel_utils::object_pool_slot();
  const kavelune_ik::IkSolution s = p.dls.solve(p.chain, seed, p.frames, p.target, pool);
  GoalCandidate c;
  c.configuration.assign(s.positions->begin(), s.positions->end());
  c.seed_index = index;
  c.residual = s.residual;
  c.distance_from_start = p.space.distance(p.start, c.configuration);
  if (!std::isfinite(c.residual)) return std::nullopt;
  for (Real x : c.configuration) {
    if (!std::isfinite(x)) return std::nullopt;
  }
  return c;
}

}  // namespace

CheckResult<PlanOutcome> MotionPlanner::plan_cartesian_goal(const PlanningContext& ctx,
                                                            CollisionState& state,
                                                            const CartesianGoalRequest& req) const {
  if (chain_fingerprint_ != ctx.chain.fingerprint) {
    return std::unexpected(CollisionCheckError::state_mismatch());
  }
  const Clock::time_point t0 = Clock::now();
  MotionPlanTimings timings;
  if (auto b = binding(ctx, state); !b) return std::unexpected(b.error());
  const std::vector<Real> start = ctx.chain.gather_dof_pos(ctx.snapshot.dof_pos);
  {
    CheckResult<StateCheckReport> r;
    {
      PhaseTimer timer(timings.start_collision_check);
      r = checker_.check_state(ctx, state, start);
    }
    if (!r) return std::unexpected(r.error());
    if (!r->collision_free) {
      PlanOutcome out;
      out.status = PlanStatus::StartInCollision;
      out.collision_failure = CollisionFailure{"start", *r};
      out.timings = timings;
      out.timings.total = Clock::now() - t0;
      return out;
    }
  }

  const kavelune_ik::IkChain ik = kavelune_ik::IkChain::of(ctx.model, ctx.chain);
  const kavelune_ik::SolverFrames frames =
      kavelune_ik::solver_frames(ik, checker_.chain_base_pose(ctx, state));
  const kavelune_ik::Quat q_goal(req.orientation_xyzw[3], req.orientation_xyzw[0],
                                 req.orientation_xyzw[1], req.orientation_xyzw[2]);
  kavelune_ik::IkTarget target;
  target.position = req.position;
  if (!req.position_only) target.orientation = q_goal;
  kavelune_ik::DlsSolver dls;
  dls.max_iter = req.ik_max_iter;
  dls.tolerance = req.position_only ? req.position_tolerance
                                    : std::min(req.position_tolerance, req.orientation_tolerance);
  dls.step_size = 0.5f;
  dls.damping = req.ik_damping;
  dls.adaptive_damping = true;

  // Seed 0 is the start; the others are uniform draws of one generator.
  const std::size_t n_seeds = std::max<std::uint64_t>(req.num_ik_seeds, 1);
  std::vector<std::vector<Real>> seeds(n_seeds, start);
  PlannerRng rng = PlannerRng::seed_from(ik_seed_);
  for (std::size_t i = 1; i < n_seeds; ++i) space_.sample_uniform(rng, seeds[i]);

  std::vector<std::optional<GoalCandidate>> solved(n_seeds);
  {
    PhaseTimer timer(timings.ik);
    const IkProblem problem{ik, frames, target, dls, start, space_};
    // Each seed writes only its own slot, so the results are in seed order
    // whatever thread solved them.
    brevant_parallel::for_each_part(brevant_parallel::shared_thread_pool(), n_seeds,
                                    [&](std::size_t begin, std::size_t end) {
                                      for (std::size_t i = begin; i < end; ++i) {
                                        solved[i] = solve_ik_seed(problem, seeds[i], i);
                                      }
                                    });
  }

  GoalResolution res;
  MotionPlanDiagnostics& d = res.diagnostics;
  d.num_ik_candidates = n_seeds;
  d.max_goal_attempts = max_goal_attempts_;
  d.position_only = req.position_only;
  for (const auto& c : solved) {
    if (c && (!d.best_ik_residual || c->residual < *d.best_ik_residual)) {
      d.best_ik_residual = c->residual;
    }
  }
  {
    PhaseTimer timer(timings.goal_collision_filter);
    const kavelune_hl::Pose target_pose{q_goal, req.position};
    for (auto& c : solved) {
      if (!c) continue;
      auto pose = checker_.end_effector_pose(ctx, state, c->configuration);
      if (!pose) return std::unexpected(pose.error());
      const auto [pos_err, ori_err] = goal_pose_errors(target_pose, *pose);
      c->position_error = pos_err;
      c->orientation_error = ori_err;
      if (!d.best_position_error || pos_err < *d.best_position_error)
        d.best_position_error = pos_err;
      if (!req.position_only &&
          (!d.best_orientation_error || ori_err < *d.best_orientation_error)) {
        d.best_orientation_error = ori_err;
      }
      const bool converged = pos_err <= req.position_tolerance &&
                             (req.position_only || ori_err <= req.orientation_tolerance);
      if (!converged) continue;
      ++d.num_converged_candidates;
      auto r = checker_.check_state(ctx, state, c->configuration);
      if (!r) return std::unexpected(r.error());
      if (r->collision_free) {
        res.candidates.push_back(std::move(*c));
      } else if (d.rejected_collision_candidates.size() < kMaxRejectedRecords) {
        d.rejected_collision_candidates.push_back(
            {c->seed_index, c->residual, c->distance_from_start, r->first_collision, false});
      }
    }
  }
  d.num_collision_free_candidates = res.candidates.size();
  std::stable_sort(
      res.candidates.begin(), res.candidates.end(),
      [](const GoalCandidate& a, const GoalCandidate& b) {
        const auto ka = std::make_tuple(
            total_order_key(a.distance_from_start), total_order_key(a.residual),
            total_order_key(a.position_error), total_order_key(a.orientation_error), a.seed_index);
        const auto kb = std::make_tuple(
            total_order_key(b.distance_from_start), total_order_key(b.residual),
            total_order_key(b.position_error), total_order_key(b.orientation_error), b.seed_index);
        return ka < kb;
      });
  return plan_with_timings(ctx, state, start, timings, t0, std::move(res));
}

}  // namespace motion_planner
