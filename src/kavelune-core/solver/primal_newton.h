#pragma once
// The primal Newton entry: solves one island by minimising, over the new dof
// velocity x, ½ (x − v_free)ᵀ H̃ (x − v_free) plus one convex cost per
// constraint row; the impulses are read off the final x. One entry serves
// both back ends: it forms the free velocity, prepares the rows, then runs
// the dense method (n×n Hessian, dense Cholesky, Armijo backtracking) or
// hands the prepared problem to the sparse method, and writes the results
// back the same way.
//
// Memory: the dense method keeps one workspace per island shape in a
// per-thread pool bounded at 64 MiB. An island whose dense workspace alone
// would exceed that budget (many dofs) is solved by the sparse method
// whatever the requested back end, so no thread ever holds a dense workspace
// above the budget.

#include <cstdint>

#include "kavelune-core/solver/common.h"

namespace kavelune_core::solver {

// Mode bytes of the entry: 1 is the sparse method, anything else the dense
// one (0 automatic, 2 dense).
inline constexpr std::uint8_t kNewtonModeAuto = 0;
inline constexpr std::uint8_t kNewtonModeSparse = 1;
inline constexpr std::uint8_t kNewtonModeDense = 2;

// Whether an island of n dofs, m equality and k unilateral rows is solved by
// the sparse method under `mode`: mode 1, or a dense workspace above budget.
bool newton_runs_sparse(std::uint8_t mode, std::uint64_t n, std::uint64_t m, std::uint64_t k);

SolverOutput primal_newton_solve(SolverInput& in, std::uint8_t mode);

}  // namespace kavelune_core::solver
