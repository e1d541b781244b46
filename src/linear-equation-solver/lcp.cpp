#include "linear-equation-solver/lcp.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace linear_equation_solver {
namespace {

// Relaxation factors of PVSOR, indexed by "is not a friction row".
constexpr Real kPvsorFactors[2] = {Real(1.0), Real(0.5)};

std::pair<Real, Real> checked_bounds(const LcpProblem& p, std::size_t i) {
  auto [lo, hi] = p.bounds.bounds(i, p.x);
  if (std::isnan(lo) || std::isnan(hi) || lo > hi) {
    kavel_utils::fatal("invalid LCP bounds for row {}: lower {} upper {}", i, lo, hi);
  }
  return {lo, hi};
}

// The frame every sweep shares; `candidate(i, x_old)` returns the unprojected
// value (already relaxed) and the value whose finiteness decides divergence.
template <class Candidate>
SweepResult sweep_frame(const LcpProblem& p, Candidate&& candidate) {
  SweepResult r;
  bool all_converged = true;
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Real old = p.x[i];
    auto [tested, c] = candidate(i, old);
    if (!std::isfinite(tested) || !std::isfinite(c)) {
      r.status = SweepStatus::Diverged;
      return r;
    }
    auto [lo, hi] = checked_bounds(p, i);
    const Real nx = std::min(hi, std::max(lo, c));
    p.x[i] = nx;
    const Real d = std::fabs(nx - old);
    if (!(d <= p.tolerances[i])) all_converged = false;
    r.sum_sq_change += d * d;
    if (d > r.max_change) r.max_change = d;
  }
  r.status = all_converged ? SweepStatus::Converged : SweepStatus::NotConverged;
  return r;
}

// Sum over j != i of A_ij x_j, in column order.
Real off_diagonal_sum(const LcpProblem& p, std::size_t i) {
  Real s = 0;
  const std::size_t n = p.size();
  for (std::size_t j = 0; j < n; ++j) {
    if (j != i) s += p.a(i, j) * p.x[j];
  }
  return s;
}

template <class Factor>
SweepResult sor_sweep(const LcpProblem& p, Factor&& factor) {
  return sweep_frame(p, [&](std::size_t i, Real old) {
    const Real g = (-p.b[i] - off_diagonal_sum(p, i)) / p.a(i, i);
    const Real w = factor(i);
    return std::pair<Real, Real>{g, w * g + (Real(1) - w) * old};
  });
}

}  // namespace

LcpProblem::LcpProblem(MatrixView a_, std::span<const Real> b_, std::span<Real> x_,
                       const LcpBounds& bounds_, std::span<const Real> tolerances_)
    : a(a_), b(b_), x(x_), bounds(bounds_), tolerances(tolerances_) {
  const auto n = x.size();
  if (static_cast<std::size_t>(a.rows()) != n || static_cast<std::size_t>(a.cols()) != n ||
      b.size() != n || tolerances.size() != n) {
    kavel_utils::fatal("LCP problem shape mismatch: A {}x{}, b {}, x {}, tolerances {}", a.rows(),
                       a.cols(), b.size(), n, tolerances.size());
  }
}

void project_onto_bounds(const LcpProblem& p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    auto [lo, hi] = checked_bounds(p, i);
    // fmax/fmin: a NaN entry lands on a bound rather than staying NaN.
    p.x[i] = std::fmin(hi, std::fmax(lo, p.x[i]));
  }
}

SweepResult pgs_sweep(const LcpProblem& p, std::uint64_t) {
  const std::size_t n = p.size();
  return sweep_frame(p, [&](std::size_t i, Real old) {
    Real s = 0;
    for (std::size_t j = 0; j < n; ++j) s += p.a(i, j) * p.x[j];
    const Real aii = p.a(i, i);
    const Real u = ((aii * old - p.b[i]) - s) / aii;
    return std::pair<Real, Real>{u, u};
  });
}

SweepResult psor_sweep(const LcpProblem& p, Real relaxation, std::uint64_t) {
  return sor_sweep(p, [&](std::size_t) { return relaxation; });
}

SweepResult pvsor_sweep(const LcpProblem& p, std::span<const std::uint8_t> is_friction,
                        std::uint64_t) {
  if (is_friction.size() != p.size()) {
    kavel_utils::fatal("PVSOR row flags: {} flags for {} rows", is_friction.size(), p.size());
  }
  return sor_sweep(p, [&](std::size_t i) { return kPvsorFactors[is_friction[i] ? 0 : 1]; });
}

void check_relaxation(Real relaxation) {
  if (!(relaxation >= 0 && relaxation <= 2)) {
    kavel_utils::fatal("Relaxation factor must be in the range [0, 2]. current is {}", relaxation);
  }
}

void reset_non_finite(std::span<Real> x) {
  for (Real& v : x) {
    if (!std::isfinite(v)) v = 0;
  }
}

}  // namespace linear_equation_solver
