#include "linear-equation-solver/gauss_seidel.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace linear_equation_solver {

SweepResult gauss_seidel_solve(MatrixView a, std::span<const Real> b, std::span<Real> x,
                               std::span<const Real> tolerances, std::uint64_t,
                               Real relative_tolerance) {
  const std::size_t n = x.size();
  if (static_cast<std::size_t>(a.rows()) != n || static_cast<std::size_t>(a.cols()) != n ||
      b.size() != n || tolerances.size() != n) {
    kavel_utils::fatal("Gauss-Seidel shape mismatch: A {}x{}, b {}, x {}, tolerances {}", a.rows(),
                       a.cols(), b.size(), n, tolerances.size());
  }
  SweepResult r;
  bool all_converged = true;
  Real weighted_change = 0, weighted_size = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Real* col = a.data() + static_cast<std::ptrdiff_t>(i) * a.outerStride();
    const Real s = dot4(col, x.data(), n);
    const Real aii = col[i];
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
    weighted_change += aii * (d * d);
    weighted_size += aii * (nx * nx);
  }
  r.status = sweep_status(all_converged, weighted_change, weighted_size, relative_tolerance);
  return r;
}

}  // namespace linear_equation_solver
