#pragma once
// The sparse impulse solver: projected Gauss-Seidel (PGS), over-relaxation
// with one factor (PSOR) and with a per-row factor (PVSOR) on the island's
// sparse Jacobians, without ever forming the Delassus matrix. Per row it keeps
// W_i = H̃⁻¹ J_iᵀ (only within the mass-group blocks the row touches) and the
// scalar a_ii = J_i W_i, and updates the island velocity after every row, so a
// row update costs O(nnz(J_i) + nnz(W_i)).
//
// Divergence: a non-finite Gauss-Seidel value or impulse ends the solve at
// once; the row keeps its old impulse and both kinds of rows report
// `discoverage`, so a NaN never becomes the next step's warm start.
//
// Scratch (SparsePgsWorkspace, two ResponseRows) comes from the thread's
// WorkspacePool and goes back with its capacity, also when a fatal error
// unwinds, so a warmed-up thread allocates only for a larger island.

#include <cstdint>
#include <span>
#include <vector>

#include "algebra-sparse/sparse.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/solver/common.h"

namespace kavelune_core::solver {

// W_i = H̃⁻¹ J_iᵀ per constraint row, laid out like a CsrMatrix.
struct ResponseRows {
  std::vector<uint64_t> row_offsets;
  std::vector<uint64_t> col_indices;
  std::vector<Real> values;
  std::vector<Real> scratch;  // one block's dense column sum while a row is built

  std::size_t rows() const { return row_offsets.empty() ? 0 : row_offsets.size() - 1; }
  void clear() {
    row_offsets.clear();
    col_indices.clear();
    values.clear();
    scratch.clear();
  }
};

struct SparsePgsWorkspace {
  std::vector<Real> a_eq, d_eq, a_uni, d_uni, b_uni, v_free;
  void clear() {}
};

// W for every row of `j` against the inverted blocks `h_inv`, and a_ii = J_i·W_i
// into `diag` (one entry per row).
kavel_utils::Pooled<ResponseRows> build_response_rows(const algebra_sparse::BlockDiagonal& h_inv,
                                                      const algebra_sparse::CsrMatrix& j,
                                                      std::span<Real> diag,
                                                      kavel_utils::WorkspacePool& pool);

// velocity += Σ impulse_i·W_i, skipping impulses that are exactly 0.
void apply_impulses(const ResponseRows& w, std::span<const Real> impulses,
                    std::span<Real> velocity);

// Solves one island with the kind's projected sweeps (Newton is fatal here).
SolverOutput solve_sparse(SolverInput& in);

}  // namespace kavelune_core::solver
