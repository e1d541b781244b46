#pragma once
// The two IK solvers: one solve loop with two step rules.
//
// Gauss-Newton takes step_size times the pseudo-inverse step J⁺e every
// iteration (singular values at or below 1e-3 ignored) and returns the last
// iterate. Damped least squares solves (JᵀJ + λ²I)Δ = Jᵀe by Cholesky; with
// adaptive damping a step is accepted or rejected by the ratio of actual to
// predicted cost reduction (Levenberg-Marquardt), at most 3 × max_iter steps
// are evaluated, and the best iterate seen is returned. A failed Cholesky
// factorisation ends a solve with the best result so far.
//
// A solve reads the chain and model only; its position vectors come from
// the calling thread's pool, so a warmed thread solves without allocating.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kavelune-ik/chain_kinematics.h"

namespace kavelune_ik {

// What a solve aims at; a target without orientation leaves it free.
struct IkTarget {
  std::optional<Quat> orientation;  // unit quaternion
  Vec3 position = Vec3::Zero();     // world coordinates
};

// Six rows, angular first: the error of the current tip (last frame ∘ tip
// offset) to the target.
Vec6 pose_error(const IkTarget& target, const Pose& tip);
// The error of pose a relative to pose b: (rotation vector of a vs b, a − b).
Vec6 pose_difference(const Pose& a, const Pose& b);

struct IkSolution {
  kavel_utils::Pooled<std::vector<Real>> positions;
  std::uint64_t iterations = 0;
  Real residual = 0;  // (weighted) error norm of `positions`
};

struct GaussNewtonSolver {
  std::uint64_t max_iter = 100;  // steps at most
  Real step_size = 0.5f;         // fraction of J⁺e applied per step, (0, 1]
  Real tolerance = 1e-3f;        // convergence threshold on |e|

  IkSolution solve(const IkChain& chain, std::span<const Real> start, const SolverFrames& frames,
                   const IkTarget& target, kavel_utils::WorkspacePool& pool) const;
};

struct DlsSolver {
  std::uint64_t max_iter = 100;    // accepted steps at most; 3 × for all evaluations
  Real tolerance = 1e-3f;          // threshold on the weighted residual
  Real step_size = 0.5f;           // step factor when adaptive damping is off
  Real damping = 1e-3f;            // initial λ
  Real position_weight = 1.0f;     // factor of the linear rows
  Real orientation_weight = 1.0f;  // factor of the angular rows (0 without orientation)
  bool adaptive_damping = true;    // Levenberg-Marquardt adaptation of λ

  IkSolution solve(const IkChain& chain, std::span<const Real> start, const SolverFrames& frames,
                   const IkTarget& target, kavel_utils::WorkspacePool& pool) const;
};

}  // namespace kavelune_ik
