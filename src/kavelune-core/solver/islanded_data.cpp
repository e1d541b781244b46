#include "kavelune-core/solver/islanded_data.h"

#include "kavel-utils/fatal.h"

namespace kavelune_core {

using kavel_utils::fatal;

namespace {
template <class T>
void zeros(std::vector<T>& v, std::size_t n) {
  v.assign(n, T(0));
}
}  // namespace

void IslandedSolverData::reset(std::size_t num_dofs, std::size_t num_block_values) {
  zeros(v, num_dofs);
  zeros(acceleration, num_dofs);
  zeros(applied_force, num_dofs);
  zeros(applied_acceleration, num_dofs);
  zeros(bias_force, num_dofs);
  zeros(relative_dof_damping, num_dofs);
  zeros(etree_parents, num_dofs);
  zeros(dof_mass_group, num_dofs);
  zeros(mass_matrix, num_block_values);
  block_row_offsets.clear();
  block_element_offsets.clear();
  damping_jacobians.clear();
  damping_coefficients.clear();
  damping_mass_groups.clear();
  J_uni.clear();
  uni_tangent_friction.clear();
  uni_bounciness.clear();
  uni_position_error.clear();
  uni_inv_eff_mass_scale.clear();
  uni_inv_eff_mass_add.clear();
  uni_lambda_lower_bound.clear();
  uni_lambda_upper_bound.clear();
  lambda.clear();
  J_eq.clear();
  eq_position_error.clear();
  eq_inv_eff_mass_scale.clear();
  eq_inv_eff_mass_add.clear();
  eq_lambda.clear();
  partitions.clear();
  prefix_cost_sums.clear();
  results.clear();
}

void IslandedSolverData::append_entries(algebra_sparse::CsrMatrixSet& m,
                                        std::span<const uint64_t> cols,
                                        std::span<const Real> values,
                                        std::span<const uint64_t> dof_island_index) {
  if (cols.size() != values.size()) fatal("row column and value counts differ");
  if (cols.empty()) fatal("a constraint row must have at least one Jacobian entry");
  row_scratch_.clear();
  for (std::size_t k = 0; k < cols.size(); ++k) {
    kavel_utils::check_index(cols[k], dof_island_index.size(), "row column");
    uint64_t c = dof_island_index[cols[k]];
    // Insertion by island column; rows are short.
    std::size_t pos = row_scratch_.size();
    row_scratch_.emplace_back(c, values[k]);
    while (pos > 0 && row_scratch_[pos - 1].first > c) {
      std::swap(row_scratch_[pos - 1], row_scratch_[pos]);
      --pos;
    }
  }
  for (const auto& [c, x] : row_scratch_) m.push(c, x, kIslandJacobianEpsilon);
  m.end_row();
}

void IslandedSolverData::append_unilateral_row(const UnilateralRowInfo& row,
                                               uint64_t friction_normal,
                                               std::span<const uint64_t> cols,
                                               std::span<const Real> values,
                                               std::span<const uint64_t> dof_island_index) {
  uni_bounciness.push_back(row.bounciness);
  uni_position_error.push_back(row.position_error);
  uni_inv_eff_mass_scale.push_back(row.inv_eff_mass_scale);
  uni_inv_eff_mass_add.push_back(row.inv_eff_mass_add);
  uni_lambda_lower_bound.push_back(row.lambda_lower_bound);
  uni_lambda_upper_bound.push_back(row.lambda_upper_bound);
  uni_tangent_friction.push_back(
      row.tangent_friction.is_present()
          ? TangentFriction::of(friction_normal, row.tangent_friction.friction,
                                row.tangent_friction.directions, row.tangent_friction.slip_carry)
          : TangentFriction::none());
  append_entries(J_uni, cols, values, dof_island_index);
}

void IslandedSolverData::append_equality_row(const EqualityRowInfo& row,
                                             std::span<const uint64_t> cols,
                                             std::span<const Real> values,
                                             std::span<const uint64_t> dof_island_index) {
  eq_position_error.push_back(row.position_error);
  eq_inv_eff_mass_scale.push_back(row.inv_eff_mass_scale);
  eq_inv_eff_mass_add.push_back(row.inv_eff_mass_add);
  append_entries(J_eq, cols, values, dof_island_index);
}

SolverInput IslandedSolverData::island_input(std::size_t k, const SolverOptions& options, Real dt,
                                             kavel_utils::WorkspacePool* pool) {
  kavel_utils::check_index(k, partitions.size(), "island partition");
  const IslandPartition& p = partitions[k];
  auto dofs = [&](auto& vec) {
    if (p.dof_offset + p.num_dofs > vec.size()) fatal("island {} dofs outside storage", k);
    return std::span(vec).subspan(p.dof_offset, p.num_dofs);
  };
  auto slice = [&](auto& vec, uint64_t off, uint64_t n) {
    if (off + n > vec.size()) fatal("island {} range outside storage", k);
    return std::span(vec).subspan(off, n);
  };
  SolverInput in;
  if (p.has_dof_damping)
    in.relative_dof_damping = std::span<const Real>(dofs(relative_dof_damping));
  in.options = options;
  std::span<const uint64_t> row_offs =
      slice(block_row_offsets, p.massgroup_offset, p.num_massgroups + 1);
  in.mass_matrix = algebra_sparse::BlockDiagonal{
      slice(mass_matrix, p.block_value_offset, p.num_block_values), row_offs,
      slice(block_element_offsets, p.massgroup_offset, p.num_massgroups + 1), dofs(dof_mass_group)};
  in.etree_parents = dofs(etree_parents);
  in.damping_jacobians =
      DampingJacobians{&damping_jacobians, p.damping_offset,
                       slice(damping_mass_groups, p.damping_offset, p.num_damping),
                       slice(damping_coefficients, p.damping_offset, p.num_damping)};
  in.workspace_pool = pool;
  in.bias_force = dofs(bias_force);
  in.v = dofs(v);
  in.acceleration = dofs(acceleration);
  in.applied_force = dofs(applied_force);
  in.applied_acceleration = dofs(applied_acceleration);
  in.lambda = slice(lambda, p.uni_row_offset, p.num_uni_rows);
  in.eq_lambda = slice(eq_lambda, p.eq_row_offset, p.num_eq_rows);
  in.dt = dt;
  ConstraintRows rows;
  rows.unilateral = UnilateralRows{J_uni.matrix(k),
                                   slice(uni_tangent_friction, p.uni_row_offset, p.num_uni_rows),
                                   slice(uni_bounciness, p.uni_row_offset, p.num_uni_rows),
                                   slice(uni_position_error, p.uni_row_offset, p.num_uni_rows),
                                   slice(uni_inv_eff_mass_scale, p.uni_row_offset, p.num_uni_rows),
                                   slice(uni_inv_eff_mass_add, p.uni_row_offset, p.num_uni_rows),
                                   slice(uni_lambda_lower_bound, p.uni_row_offset, p.num_uni_rows),
                                   slice(uni_lambda_upper_bound, p.uni_row_offset, p.num_uni_rows)};
  rows.equality =
      EqualityRows{J_eq.matrix(k), slice(eq_position_error, p.eq_row_offset, p.num_eq_rows),
                   slice(eq_inv_eff_mass_scale, p.eq_row_offset, p.num_eq_rows),
                   slice(eq_inv_eff_mass_add, p.eq_row_offset, p.num_eq_rows)};
  in.rows = rows;
  return in;
}

}  // namespace kavelune_core
