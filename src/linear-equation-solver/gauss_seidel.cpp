#include "linear-equation-solver/gauss_seidel.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace linear_equation_solver {

SweepResult gauss_seidel_solve(MatrixView a, std::span<const Real> b, std::span<Real> x,
                               std::span<const Real> tolerances, std::uint64_t) {
  const std::size_t n = x.size();
  if (static_cast<std::size_t>(a.rows()) != n || static_cast<std::size_t>(a.cols()) != n ||
      b.size() != n || tolerances.size() != n) {
    kavel_utils::fatal("Gauss-Seidel shape mismatch: A {}x{}, b {}, x {}, tolerances {}", a.rows(),
                       a.cols(), b.size(), n, tolerances.size());
  }
  SweepResult r;
  bool all_converged = true;
  for (std::size_t i = 0; i < n; ++i) {
    Real s = 0;
    for (std::size_t j = 0; j < n; ++j) s += a(i, j) * x[j];
    const Real aii = a(i, i);
    const Real old = x[i];
    const Real nx = ((aii * old - b[i]) - s) / aii;
    if (!std::isfinite(nx)) {
      r.status = SweepStatus::Diverged;
      return r;
    }
    x[i] = nx;
    const Real d = std::fabs(nx - old);
    if (!(d <= tolerances[i])) all_converged = false;
    r.sum_sq_change += d * d;
    if (d > r.max_change) r.max_change = d;
  }
  r.status = all_converged ? SweepStatus::Converged : SweepStatus::NotConverged;
  return r;
}

}  // namespace linear_equation_solver
