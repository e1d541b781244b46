#pragma once
// Dense impulse solver of one island with few rows: the projected
// Gauss-Seidel family (PGS, PVSOR, PSOR) over densely assembled Delassus
// matrices. Equality rows are eliminated from the unilateral problem exactly
// (Schur complement), the unilateral rows are solved as a box-constrained LCP
// with friction boxes, then the equality impulses by Gauss-Seidel with the
// unilateral impulses fixed. Islands without rows only integrate the damped
// free motion.
//
// Threading: one thread per island; scratch comes from the input's pool.

#include <span>

#include "kavelune-core/solver/common.h"

namespace kavelune_core::solver {

SolverOutput solve_dense_sor(SolverInput& in);

// tol_i = tolerance / max_j |M(j, i)| for a column-major m × m matrix (a zero
// column gives +infinity; NaN entries never become the maximum).
void row_tolerances(std::span<const Real> m, std::size_t rows, Real tolerance, std::span<Real> out);

// Exact inverse of a column-major n × n matrix into `out`; false when it is
// exactly singular (zero determinant up to 4 × 4, else a zero pivot of LU
// with partial pivoting).
bool exact_inverse(std::span<const Real> a, std::size_t n, std::span<Real> out,
                   std::span<Real> scratch);

}  // namespace kavelune_core::solver
