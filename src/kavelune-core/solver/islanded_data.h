#pragma once
// Island-ordered storage of one world's constraint problem: every per-dof
// vector, mass-matrix block, damping row and constraint row laid out island
// after island in solver order (islands → mass groups → member articulations
// → dofs). The constraint assembly fills it; the islanded solve cuts one
// SolverInput per island out of it (island_input) and writes results back in
// place. Every array keeps its storage from step to step.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "algebra-sparse/sparse.h"
#include "kavelune-core/constraint/row_info.h"
#include "kavelune-core/solver/common.h"

namespace kavelune_core {

// One island's ranges in the island-ordered arrays.
struct IslandPartition {
  uint64_t dof_offset = 0;
  uint64_t num_dofs = 0;
  uint64_t massgroup_offset = 0;  // into both mass-group offset tables
  uint64_t num_massgroups = 0;    // the island's slice has num_massgroups + 1 entries
  uint64_t block_value_offset = 0;
  uint64_t num_block_values = 0;
  uint64_t uni_row_offset = 0;
  uint64_t num_uni_rows = 0;
  uint64_t eq_row_offset = 0;
  uint64_t num_eq_rows = 0;
  uint64_t damping_offset = 0;
  uint64_t num_damping = 0;
  bool has_dof_damping = false;
};

// Zero threshold of Jacobian entries once they are in island order.
inline constexpr Real kIslandJacobianEpsilon = Real(1e-10);

class IslandedSolverData {
 public:
  // Per dof, island order.
  std::vector<Real> v;
  std::vector<Real> acceleration;
  std::vector<Real> applied_force;
  std::vector<Real> applied_acceleration;
  std::vector<Real> bias_force;
  std::vector<Real> relative_dof_damping;
  std::vector<uint64_t> etree_parents;  // local to the dof's mass group
  std::vector<uint64_t>
      dof_mass_group;  // the dof's mass group inside its island (filled by the solve)

  // Mass groups: packed blocks, and per island (num_massgroups + 1) island-
  // relative offsets of each group's first dof and first block value.
  std::vector<Real> mass_matrix;
  std::vector<uint64_t> block_row_offsets;
  std::vector<uint64_t> block_element_offsets;

  // Implicit damping rows.
  algebra_sparse::SparseVectorSet damping_jacobians;
  std::vector<Real> damping_coefficients;
  std::vector<uint64_t> damping_mass_groups;  // island-local mass-group index

  // Unilateral rows: one CSR matrix per island, columns in island dof order.
  algebra_sparse::CsrMatrixSet J_uni;
  std::vector<TangentFriction> uni_tangent_friction;
  std::vector<Real> uni_bounciness;
  std::vector<Real> uni_position_error;
  std::vector<Real> uni_inv_eff_mass_scale;
  std::vector<Real> uni_inv_eff_mass_add;
  std::vector<Real> uni_lambda_lower_bound;
  std::vector<Real> uni_lambda_upper_bound;
  std::vector<Real> lambda;

  // Equality rows.
  algebra_sparse::CsrMatrixSet J_eq;
  std::vector<Real> eq_position_error;
  std::vector<Real> eq_inv_eff_mass_scale;
  std::vector<Real> eq_inv_eff_mass_add;
  std::vector<Real> eq_lambda;

  std::vector<IslandPartition> partitions;
  std::vector<double> prefix_cost_sums;
  std::vector<SolverOutput> results;

  // Per-dof vectors to num_dofs zeros, blocks to num_block_values zeros, every
  // row, damping, island and offset array emptied (storage kept).
  void reset(std::size_t num_dofs, std::size_t num_block_values);

  // Appends one row of the island whose matrix is open. `entries` are the
  // row's (global dof, value) pairs; `dof_island_index` maps a global dof to
  // its island position. Entries are sorted by island column here, because
  // island order need not follow scene order when mass groups couple
  // articulations out of index order. For a friction row, `friction_normal`
  // is the normal row's island-order position minus the island's first
  // unilateral row.
  void append_unilateral_row(const UnilateralRowInfo& row, uint64_t friction_normal,
                             std::span<const uint64_t> cols, std::span<const Real> values,
                             std::span<const uint64_t> dof_island_index);
  void append_equality_row(const EqualityRowInfo& row, std::span<const uint64_t> cols,
                           std::span<const Real> values,
                           std::span<const uint64_t> dof_island_index);

  // The solver input of island k (views into this storage).
  SolverInput island_input(std::size_t k, const SolverOptions& options, Real dt,
                           kavel_utils::WorkspacePool* pool);

 private:
  void append_entries(algebra_sparse::CsrMatrixSet& m, std::span<const uint64_t> cols,
                      std::span<const Real> values, std::span<const uint64_t> dof_island_index);

  std::vector<std::pair<uint64_t, Real>> row_scratch_;
};

}  // namespace kavelune_core
