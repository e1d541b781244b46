#pragma once
// One Gauss-Seidel sweep over a dense square system A x + b = 0, used for the
// equality rows of an island once the unilateral impulses are fixed.

#include <cstdint>
#include <span>

#include "linear-equation-solver/lcp.h"

namespace linear_equation_solver {

// x_i <- x_i - (A x + b)_i / A_ii for i in order, using values already updated
// in this sweep. A non-finite candidate stops the sweep as Diverged with row i
// unchanged (an unchecked NaN would become the next step's warm start).
// A is symmetric (read by columns); the stop rules are those of lcp.h.
SweepResult gauss_seidel_solve(MatrixView a, std::span<const Real> b, std::span<Real> x,
                               std::span<const Real> tolerances, std::uint64_t sweep,
                               Real relative_tolerance = 0);

}  // namespace linear_equation_solver
