#pragma once
// Projected iterative solvers for a dense, box-constrained linear
// complementarity problem: find x with w = A x + b, each x_i in [lo_i, hi_i],
// every row at its projected Gauss-Seidel fixed point.
//
// Three update rules share one sweep frame: plain projected Gauss-Seidel
// (PGS), over-relaxation with one factor (PSOR) and over-relaxation with a
// factor per row (PVSOR: 1.0 on friction rows, 0.5 elsewhere). There is no
// pivoting method. A bound may depend on the current x (the friction box of a
// tangent row follows its normal row's latest impulse), so bounds come from a
// provider that is asked row by row during the sweep.
//
// Threading: a problem is views into one caller's storage; one thread per
// problem. Nothing here allocates.
//
// Invariants: a non-finite candidate is divergence: the sweep stops with the
// failing row left at its old value, and the driver reports `discoverage`,
// as it does when the sweep limit is reached without convergence.
// A non-finite warm start is never carried into a solve: it restarts at 0.
//
// Stopping: a sweep has converged when every row's change is within its
// tolerance, or, with a relative tolerance r > 0, when the sweep's change
// measured by the diagonal, Σ A_ii Δx_i², is at most max(r², min(r, 8 ε)) Σ A_ii x_i²
// (the impulses' own size in the same measure), for the rows with fixed bounds
// and, with resolved bounds, separately for the friction rows (whose small
// impulses would hide behind the normal ones). The per-row rule asks for
// velocity changes below an absolute tolerance that float32 rounding of
// A x alone can exceed, so after a disturbance it is rarely met; the
// relative rule stops once a sweep no longer moves the solution.
//
// Speed: A is symmetric (a Delassus matrix), so row i is read as column i,
// contiguous in the column-major storage; the row's dot product keeps four
// partial sums added in a fixed order (deterministic on every machine and
// thread count). Bounds can be resolved once per solve (`ResolvedBound`,
// checked then) instead of asked from the provider row by row.

#include <Eigen/Core>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "kavel-utils/real.h"

namespace linear_equation_solver {

using kavel_utils::Real;
using DenseMatrix = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
// Column-major view with an explicit column stride.
using MatrixView = Eigen::Ref<const DenseMatrix, 0, Eigen::OuterStride<>>;

// Outcome of one kind of rows after the iteration driver.
struct IterResult {
  std::uint64_t num_iter = 0;
  Real residual = 0;
  // True when the solve failed (for the projected sweeps: a non-finite value).
  bool discoverage = false;
  bool operator==(const IterResult&) const = default;
};

enum class SweepStatus : std::uint8_t { NotConverged = 0, Converged = 1, Diverged = 2 };

struct SweepResult {
  Real max_change = 0;
  Real sum_sq_change = 0;
  SweepStatus status = SweepStatus::Converged;
};

// The ratio of the diagonal-weighted squares Σ A_ii Δx_i² / Σ A_ii x_i² below
// which a sweep with relative tolerance r > 0 has converged: r², a relative
// change of r in the norm, where the precision resolves it, else the smaller
// of r and 8 roundings (8 ε: 1e-6 in single precision, 2e-15 in double).
// Taking r itself as the ratio stopped double-precision sweeps at a relative
// change of sqrt(r) = 1e-3, leaving residual velocities near 1e-4 m/s: a
// ten-box stack crept 1.4 mm in 10 s where sweeps run to the limit kept it
// within 0.2 mm. In single precision the ratio is never looser than r.
inline Real relative_stop_ratio(Real relative) {
  return std::max(relative * relative,
                  std::min(relative, 8 * std::numeric_limits<Real>::epsilon()));
}

// The stop decision of a completed sweep: every row within its tolerance, or
// (relative > 0) the diagonal-weighted change within `relative_stop_ratio`
// of the weighted size.
inline SweepStatus sweep_status(bool all_rows_converged, Real weighted_change, Real weighted_size,
                                Real relative) {
  if (all_rows_converged) return SweepStatus::Converged;
  if (relative > 0 && weighted_change <= relative_stop_ratio(relative) * weighted_size)
    return SweepStatus::Converged;
  return SweepStatus::NotConverged;
}

// Bounds of row i; may read the current x. lo <= hi and neither NaN.
class LcpBounds {
 public:
  virtual ~LcpBounds() = default;
  virtual std::pair<Real, Real> bounds(std::size_t row, std::span<const Real> x) const = 0;
};

// Fixed per-row bounds.
class BoxBounds final : public LcpBounds {
 public:
  BoxBounds(std::span<const Real> lower, std::span<const Real> upper)
      : lower_(lower), upper_(upper) {}
  std::pair<Real, Real> bounds(std::size_t row, std::span<const Real>) const override {
    return {lower_[row], upper_[row]};
  }

 private:
  std::span<const Real> lower_, upper_;
};

// Bounds of one row resolved for a whole solve: [lo, hi] when `normal` is
// kFixedBound, else ±mu times the current impulse of row `normal`.
struct ResolvedBound {
  static constexpr std::uint64_t kFixedBound = ~std::uint64_t{0};
  std::uint64_t normal = kFixedBound;
  Real mu = 0;
  Real lo = 0, hi = 0;
};

// Checks resolved bounds once: fixed bounds ordered and not NaN; a friction
// row's coefficient finite and not negative and its normal row a fixed row
// whose lower bound is not negative (so that its impulse never is and the
// friction box never turns over). False when any row fails: such a problem
// must be solved through its provider, row by row.
bool resolved_bounds_sound(std::span<const ResolvedBound> bounds);

struct LcpProblem {
  LcpProblem(MatrixView a, std::span<const Real> b, std::span<Real> x, const LcpBounds& bounds,
             std::span<const Real> tolerances);
  MatrixView a;
  std::span<const Real> b;
  std::span<Real> x;
  const LcpBounds& bounds;
  std::span<const Real> tolerances;
  // When set (one entry per row, `resolved_bounds_sound`), the sweeps read
  // bounds here and not from `bounds`.
  std::span<const ResolvedBound> resolved;
  // The relative stop rule above; 0 keeps the per-row rule alone.
  Real relative_tolerance = 0;
  std::size_t size() const { return x.size(); }
};

// Σ_j a_j x_j with four partial sums in a fixed order (one vector register's
// worth: the compiler may keep them in one).
inline Real dot4(const Real* a, const Real* x, std::size_t n) {
  Real s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    s0 += a[j] * x[j];
    s1 += a[j + 1] * x[j + 1];
    s2 += a[j + 2] * x[j + 2];
    s3 += a[j + 3] * x[j + 3];
  }
  for (; j < n; ++j) s0 += a[j] * x[j];
  return (s0 + s1) + (s2 + s3);
}

// Clamps every x_i into its bounds, rows in order.
void project_onto_bounds(const LcpProblem& p);

SweepResult pgs_sweep(const LcpProblem& p, std::uint64_t sweep);
SweepResult psor_sweep(const LcpProblem& p, Real relaxation, std::uint64_t sweep);
// `is_friction[i]` non-zero selects the friction factor for row i.
SweepResult pvsor_sweep(const LcpProblem& p, std::span<const std::uint8_t> is_friction,
                        std::uint64_t sweep);

// Refuses a PSOR factor outside [0, 2] (NaN included) with a fatal error.
void check_relaxation(Real relaxation);

// Replaces non-finite entries by 0, so a failed solve never seeds the next.
void reset_non_finite(std::span<Real> x);

// Repeats `sweep(k)` until a sweep converges, diverges or `max_iterations`
// sweeps ran. Projects x onto its bounds first. An empty problem is solved
// even when no sweep may run.
template <class Sweep>
IterResult iterate_sweeps(const LcpProblem& p, Sweep&& sweep, std::uint64_t max_iterations);

// The stop rule on its own, for sweeps without projection. `discoverage` is
// set when a sweep diverged and also when the limit stopped the sweeps before
// one met the tolerances (no sweep at all included): an unconverged answer is
// never reported as a solved one.
template <class Sweep>
IterResult drive_sweeps(Sweep&& sweep, std::uint64_t max_iterations) {
  if (max_iterations == 0) return {0, 0, true};
  SweepResult r = sweep(std::uint64_t{0});
  if (r.status == SweepStatus::Diverged) return {1, 0, true};
  std::uint64_t k = 1;
  for (;;) {
    Real residual = r.max_change;
    if (r.status == SweepStatus::Converged) return {k, residual, false};
    if (k == max_iterations) return {k, residual, true};
    r = sweep(k);
    if (r.status == SweepStatus::Diverged) return {k + 1, residual, true};
    ++k;
  }
}

template <class Sweep>
IterResult iterate_sweeps(const LcpProblem& p, Sweep&& sweep, std::uint64_t max_iterations) {
  reset_non_finite(p.x);
  project_onto_bounds(p);
  if (p.size() == 0 && max_iterations == 0) return {};
  return drive_sweeps(std::forward<Sweep>(sweep), max_iterations);
}

}  // namespace linear_equation_solver
