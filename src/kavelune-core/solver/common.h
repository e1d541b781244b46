#pragma once
// The per-island problem handed to a constraint solver and its result, and the
// preparation every solver shares (checks, implicit damping on the mass
// matrix, Delassus regularisation).
//
// A SolverInput borrows one island's slices of the step's IslandedSolverData;
// islands never overlap, so islands can be solved on different threads. The
// solver writes v, acceleration, lambda and eq_lambda in place, rewrites the
// mass-matrix blocks and may extend etree_parents; everything else is read.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "algebra-sparse/sparse.h"
#include "kavelune-core/constraint/row_info.h"
#include "kavelune-core/solver/kind.h"

namespace kavel_utils {
class WorkspacePool;
}

namespace kavelune_core {

struct SolverOptions {
  uint64_t max_iterations = 0;  // sweep (or Newton step) limit
  Real relaxation = 1;          // over-relaxation factor of PSOR
  Real tolerance = 0;           // convergence tolerance
  SolverKind kind = SolverKind::PGS;
};

struct UnilateralRows {
  algebra_sparse::CsrMatrix J_uni;
  std::span<const TangentFriction> uni_tangent_friction;
  std::span<const Real> uni_bounciness;
  std::span<const Real> uni_position_error;
  std::span<const Real> uni_inv_eff_mass_scale;
  std::span<const Real> uni_inv_eff_mass_add;
  std::span<const Real> uni_lambda_lower_bound;
  std::span<const Real> uni_lambda_upper_bound;

  // Row count; every per-row array must have exactly that many entries.
  std::size_t row_count() const;
};

struct EqualityRows {
  algebra_sparse::CsrMatrix J_eq;
  std::span<const Real> eq_position_error;
  std::span<const Real> eq_inv_eff_mass_scale;
  std::span<const Real> eq_inv_eff_mass_add;

  std::size_t row_count() const;
};

struct ConstraintRows {
  UnilateralRows unilateral;
  EqualityRows equality;
};

// The island's implicit damping rows: columns local to the row's mass group.
struct DampingJacobians {
  const algebra_sparse::SparseVectorSet* rows = nullptr;
  std::size_t first = 0;  // the island's first vector in `rows`
  std::span<const uint64_t> mass_groups;
  std::span<const Real> dampings;

  std::size_t count() const { return dampings.size(); }
  algebra_sparse::SparseVector row(std::size_t i) const { return rows->vector(first + i); }
};

struct SolverInput {
  std::optional<std::span<const Real>> relative_dof_damping;
  SolverOptions options;
  algebra_sparse::BlockDiagonal mass_matrix;
  std::span<uint64_t> etree_parents;
  DampingJacobians damping_jacobians;
  kavel_utils::WorkspacePool* workspace_pool = nullptr;
  std::span<const Real> bias_force;
  std::optional<ConstraintRows> rows;
  std::span<Real> v;
  std::span<Real> acceleration;
  std::span<const Real> applied_force;
  std::span<const Real> applied_acceleration;
  std::span<Real> lambda;
  std::span<Real> eq_lambda;
  Real dt = 0;

  std::size_t nv() const { return v.size(); }
  // The consistency checks made before any solve; fatal on violation.
  void validate() const;
};

struct IterResult {
  uint64_t num_iter = 0;
  Real residual = 0;
  bool discoverage = false;  // the solver's failure flag
};

struct SolverOutput {
  IterResult equality_iter_result;
  IterResult unilateral_iter_result;
  uint64_t n_eq = 0;
  uint64_t n_uni = 0;
  uint64_t thread_id = 0;
  std::chrono::nanoseconds elapsed{0};
};

// Row and mass-group counts of the damping Jacobians against a mass matrix with
// `num_mass_groups` blocks.
void check_damping_jacobians(const DampingJacobians& d, std::size_t num_mass_groups);

// H_kk ← (r_k·H_kk)·dt + H_kk on every diagonal entry.
void apply_relative_damping(const algebra_sparse::BlockDiagonal& h, std::span<const Real> r,
                            Real dt);
// The same, and b_k ← b_k − v_k·r_k·H_kk.
void apply_relative_damping_with_rhs(const algebra_sparse::BlockDiagonal& h,
                                     std::span<const Real> r, Real dt, std::span<const Real> v,
                                     std::span<Real> b);

// Adds dt·c·JᵀJ per damping row to its mass group's block and links the row's
// dofs in that group's elimination tree. Rows with c exactly 0 are skipped.
void apply_damping_jacobians(const algebra_sparse::BlockDiagonal& h,
                             std::span<uint64_t> etree_parents, const DampingJacobians& d, Real dt);
// The same, and b −= c·Jᵀ(J·v) per row.
void apply_damping_jacobians_with_rhs(const algebra_sparse::BlockDiagonal& h,
                                      std::span<uint64_t> etree_parents, const DampingJacobians& d,
                                      Real dt, std::span<const Real> v, std::span<Real> b);

// A_kk ← A_kk·scale_k + add_k for a column-major rows × rows Delassus matrix
// with column stride `stride`.
void regularise_diagonal(std::span<Real> a, std::size_t rows, std::size_t stride,
                         std::span<const Real> scale, std::span<const Real> add);

}  // namespace kavelune_core
