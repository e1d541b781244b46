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

// The bounds of row i: resolved when the problem carries them, else asked
// from the provider and checked.
std::pair<Real, Real> row_bounds(const LcpProblem& p, std::size_t i) {
  if (!p.resolved.empty()) {
    const ResolvedBound& r = p.resolved[i];
    if (r.normal == ResolvedBound::kFixedBound) return {r.lo, r.hi};
    const Real n = p.x[r.normal];
    return {-n * r.mu, n * r.mu};
  }
  return checked_bounds(p, i);
}

// The frame every sweep shares; `candidate(i, x_old)` returns the unprojected
// value (already relaxed) and the value whose finiteness decides divergence.
template <class Candidate>
SweepResult sweep_frame(const LcpProblem& p, Candidate&& candidate) {
  SweepResult r;
  bool all_converged = true;
  // [0]: rows with fixed bounds, [1]: friction rows, each measured against
  // its own kind so that small friction impulses are resolved too.
  Real weighted_change[2] = {0, 0}, weighted_size[2] = {0, 0};
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Real old = p.x[i];
    auto [tested, c] = candidate(i, old);
    if (!std::isfinite(tested) || !std::isfinite(c)) {
      r.status = SweepStatus::Diverged;
      return r;
    }
    auto [lo, hi] = row_bounds(p, i);
    const Real nx = std::min(hi, std::max(lo, c));
    p.x[i] = nx;
    const Real d = std::fabs(nx - old);
    if (!(d <= p.tolerances[i])) all_converged = false;
    r.sum_sq_change += d * d;
    if (d > r.max_change) r.max_change = d;
    const Real aii = p.a(i, i);
    const int kind = p.resolved.empty() ? 0 : p.resolved[i].normal != ResolvedBound::kFixedBound;
    weighted_change[kind] += aii * (d * d);
    weighted_size[kind] += aii * (nx * nx);
  }
  r.status =
      sweep_status(all_converged, weighted_change[0], weighted_size[0], p.relative_tolerance);
  if (r.status == SweepStatus::Converged && !all_converged) {
    r.status = sweep_status(false, weighted_change[1], weighted_size[1], p.relative_tolerance);
  }
  return r;
}

// Σ_{j≠i} A_ij x_j, read along column i (A is symmetric).
Real off_diagonal_sum(const LcpProblem& p, std::size_t i) {
  const Real* col = p.a.data() + static_cast<std::ptrdiff_t>(i) * p.a.outerStride();
  return dot4(col, p.x.data(), p.size()) - col[i] * p.x[i];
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

bool resolved_bounds_sound(std::span<const ResolvedBound> bounds) {
  for (const ResolvedBound& r : bounds) {
    if (r.normal == ResolvedBound::kFixedBound) {
      if (std::isnan(r.lo) || std::isnan(r.hi) || r.lo > r.hi) return false;
      continue;
    }
    if (!(r.mu >= 0) || !std::isfinite(r.mu) || r.normal >= bounds.size()) return false;
    const ResolvedBound& n = bounds[r.normal];
    if (n.normal != ResolvedBound::kFixedBound || !(n.lo >= 0) || std::isnan(n.hi) || n.lo > n.hi)
      return false;
  }
  return true;
}

void project_onto_bounds(const LcpProblem& p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    auto [lo, hi] = row_bounds(p, i);
    // fmax/fmin: a NaN entry lands on a bound rather than staying NaN.
    p.x[i] = std::fmin(hi, std::fmax(lo, p.x[i]));
  }
}

SweepResult pgs_sweep(const LcpProblem& p, std::uint64_t) {
  const std::size_t n = p.size();
  return sweep_frame(p, [&](std::size_t i, Real old) {
    const Real* col = p.a.data() + static_cast<std::ptrdiff_t>(i) * p.a.outerStride();
    const Real s = dot4(col, p.x.data(), n);
    const Real aii = col[i];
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
