#include "kavelune-ik/solvers.h"

#include <Eigen/Cholesky>
#include <Eigen/SVD>
#include <algorithm>
#include <limits>
#include <utility>

#include "kavel-utils/fatal.h"

namespace kavelune_ik {

Vec6 pose_error(const IkTarget& target, const Pose& tip) {
  Vec6 e;
  e.head<3>() = target.orientation ? rotation_vector(*target.orientation, tip.q) : Vec3::Zero();
  e.tail<3>() = target.position - tip.t;
  return e;
}

Vec6 pose_difference(const Pose& a, const Pose& b) {
  Vec6 e;
  e.head<3>() = rotation_vector(a.q, b.q);
  e.tail<3>() = a.t - b.t;
  return e;
}

namespace {

using Mat6 = brevant_math::Mat6;

struct LoopSettings {
  std::uint64_t max_accepted;
  std::uint64_t max_evaluations;
  Real tolerance;
  Real step_factor;
  Vec6 weights;    // per row, angular first
  bool keep_best;  // return the best iterate (else the last)
};

// Gauss-Newton: the pseudo-inverse step with a fixed singular-value floor.
struct PseudoInverseStep {
  bool direction(const ChainJacobian& J, const Vec6& e, ChainVector& delta) {
    Eigen::JacobiSVD<ChainJacobian> svd(J, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const auto& s = svd.singularValues();
    delta.setZero(J.cols());
    for (Eigen::Index k = 0; k < s.size(); ++k) {
      if (s[k] > Real(1e-3)) {
        delta += (svd.matrixU().col(k).dot(e) / s[k]) * svd.matrixV().col(k);
      }
    }
    return true;
  }
  bool accept(const Vec6&, const Vec6&, const ChainVector&) { return true; }
};

// Damped least squares with optional trust-region adaptation of λ.
struct DampedStep {
  Real lambda;
  bool adaptive;
  ChainVector g;

  bool direction(const ChainJacobian& J, const Vec6& e, ChainVector& delta) {
    g.noalias() = J.transpose() * e;
    if (J.cols() > 6) {
      // A redundant chain: JᵀJ has rank 6 at most, so with λ near its floor
      // (1e-7, λ² = 1e-14) the n × n normal matrix is singular in f32 and its
      // factorisation fails on rounding. The same step solved through the
      // 6 × 6 system, Δ = Jᵀ (JJᵀ + λ²I)⁻¹ e, stays well conditioned.
      Mat6 A;
      A.noalias() = J * J.transpose();
      A.diagonal().array() += lambda * lambda;
      const Eigen::LLT<Mat6> llt(A);
      if (llt.info() != Eigen::Success) return false;
      delta.noalias() = J.transpose() * llt.solve(e);
      return delta.allFinite();
    }
    ChainMatrix A;
    A.noalias() = J.transpose() * J;
    A.diagonal().array() += lambda * lambda;
    const Eigen::LLT<ChainMatrix> llt(A);
    if (llt.info() != Eigen::Success) return false;
    delta = llt.solve(g);
    // A NaN pivot passes the factorisation's sign test; treat it as failure
    // rather than stepping to NaN positions.
    return delta.allFinite();
  }

  bool accept(const Vec6& e, const Vec6& ec, const ChainVector& delta) {
    if (!adaptive) return true;
    const Real F = Real(0.5) * e.squaredNorm();
    const Real Fc = Real(0.5) * ec.squaredNorm();
    Real L = 0;
    for (Eigen::Index i = 0; i < delta.size(); ++i) {
      L += delta[i] * (lambda * lambda * delta[i] + g[i]);
    }
    L *= Real(0.5);
    bool ok;
    if (delta.size() == 0 || !(L > 0)) {
      ok = Fc < F;
    } else {
      const Real rho = (F - Fc) / L;
      if (rho > Real(0.75)) {
        lambda = std::max(lambda * Real(0.33333334), Real(1e-7));
        ok = true;
      } else {
        ok = rho >= Real(0.25);
      }
    }
    if (!ok) lambda = std::min(Real(2) * lambda, Real(10000));
    return ok;
  }
};

template <class Rule>
IkSolution solve_loop(const IkChain& c, std::span<const Real> start, const SolverFrames& f,
                      const IkTarget& target, kavel_utils::WorkspacePool& pool,
                      const LoopSettings& s, Rule& rule) {
  const std::size_t np = c.num_positions();
  if (start.size() != np) {
    kavel_utils::fatal("start positions have {} values, the chain has {} coordinates", start.size(),
                       np);
  }
  auto q = pool.checkout<std::vector<Real>>();
  q->assign(start.begin(), start.end());
  auto best = pool.checkout<std::vector<Real>>();
  best->assign(start.begin(), start.end());
  auto cand = pool.take_float_buffer(np);

  auto weighted_error = [&](const ChainKinematics& k) -> Vec6 {
    return s.weights.cwiseProduct(pose_error(target, k.tip_pose(f.tip)));
  };
  ChainKinematics kin = chain_forward_kinematics(c, *q, f.base, pool);
  Vec6 e = weighted_error(kin);
  Real r_best = e.norm();
  std::uint64_t accepted = 0, evaluations = 0;
  ChainJacobian J;
  ChainVector delta;
  while (true) {
    const Real r = e.norm();
    if (!(r > s.tolerance) || accepted >= s.max_accepted || evaluations >= s.max_evaluations) break;
    point_jacobian(*kin.axes, kin.tip_pose(f.tip).t, J);
    J = s.weights.asDiagonal() * J;
    if (!rule.direction(J, e, delta)) break;
    *cand = *q;
    const std::size_t m = std::min<std::size_t>(np, std::size_t(delta.size()));
    for (std::size_t i = 0; i < m; ++i) (*cand)[i] += s.step_factor * delta[Eigen::Index(i)];
    clamp_to_joint_limits(c, *cand);
    ChainKinematics kc = chain_forward_kinematics(c, *cand, f.base, pool);
    const Vec6 ec = weighted_error(kc);
    ++evaluations;
    if (!rule.accept(e, ec, delta)) continue;
    std::swap(*q, *cand);
    e = ec;
    kin = std::move(kc);
    const Real rc = ec.norm();
    if (rc < r_best) {
      *best = *q;
      r_best = rc;
    }
    ++accepted;
  }
  if (s.keep_best) return {std::move(best), accepted, r_best};
  return {std::move(q), accepted, e.norm()};
}

}  // namespace

IkSolution GaussNewtonSolver::solve(const IkChain& chain, std::span<const Real> start,
                                    const SolverFrames& frames, const IkTarget& target,
                                    kavel_utils::WorkspacePool& pool) const {
  Vec6 w = Vec6::Ones();
  if (!target.orientation) w.head<3>().setZero();
  const LoopSettings s{max_iter, std::numeric_limits<std::uint64_t>::max(), tolerance, step_size, w,
                       false};
  PseudoInverseStep rule;
  return solve_loop(chain, start, frames, target, pool, s, rule);
}

IkSolution DlsSolver::solve(const IkChain& chain, std::span<const Real> start,
                            const SolverFrames& frames, const IkTarget& target,
                            kavel_utils::WorkspacePool& pool) const {
  Vec6 w;
  w.head<3>().setConstant(target.orientation ? orientation_weight : Real(0));
  w.tail<3>().setConstant(position_weight);
  const std::uint64_t budget = max_iter > std::numeric_limits<std::uint64_t>::max() / 3
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : 3 * max_iter;
  const LoopSettings s{max_iter, budget, tolerance, adaptive_damping ? Real(1) : step_size,
                       w,        true};
  DampedStep rule{damping, adaptive_damping, {}};
  return solve_loop(chain, start, frames, target, pool, s, rule);
}

}  // namespace kavelune_ik
