#include "kavelune-core/solver/mass_blocks.h"

#include "algebra-sparse/factorization/ltl.h"
#include "algebra-sparse/ops.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"

namespace kavelune_core::solver {

using kavel_utils::fatal;

namespace {

// Factorises the tree pattern of block i of `h` in the pooled square
// `scratch`; a block that is not positive definite ends the step.
algebra_sparse::LtlFactor factor_block(const algebra_sparse::BlockDiagonal& h, std::size_t i,
                                       std::span<const uint64_t> parents, std::span<Real> scratch) {
  const std::size_t d = h.block_dim(i);
  const auto sq = algebra_sparse::DenseMut::square(scratch, d);
  algebra_sparse::EliminationTreePattern::copy_pattern(parents, algebra_sparse::block_at(h, i), sq,
                                                       true);
  auto f = algebra_sparse::LtlFactor::factorize(sq, parents);
  if (!f) fatal("LTL factorization failed: {}", f.error().debug());
  return *f;
}

// Block i's slice of the island's elimination-tree parents.
std::span<const uint64_t> block_parents(const algebra_sparse::BlockDiagonal& h,
                                        std::span<const uint64_t> etree_parents, std::size_t i) {
  const std::size_t r0 = h.block_row_offsets[i], d = h.block_dim(i);
  if (r0 + d > etree_parents.size()) {
    fatal("mass block {} of rows [{}, {}) with {} tree parents", i, r0, r0 + d,
          etree_parents.size());
  }
  return etree_parents.subspan(r0, d);
}

}  // namespace

void invert_mass_blocks(const algebra_sparse::BlockDiagonal& h,
                        std::span<const uint64_t> etree_parents, kavel_utils::WorkspacePool& pool) {
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    const std::size_t d = h.block_dim(i);
    if (d == 0) continue;
    auto scratch = pool.take_float_buffer(d * d);
    factor_block(h, i, block_parents(h, etree_parents, i), *scratch)
        .inverse(algebra_sparse::block_mut(h, i));
  }
}

void solve_mass_blocks(const algebra_sparse::BlockDiagonal& h,
                       std::span<const uint64_t> etree_parents, kavel_utils::WorkspacePool& pool,
                       std::span<Real> x) {
  if (x.size() != h.dimension()) fatal("RHS must have {} elements", h.dimension());
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    const std::size_t d = h.block_dim(i);
    if (d == 0) continue;
    auto scratch = pool.take_float_buffer(d * d);
    factor_block(h, i, block_parents(h, etree_parents, i), *scratch)
        .solve_in_place(x.subspan(h.block_row_offsets[i], d));
  }
}

void damp_for_free_velocity(SolverInput& in, std::span<Real> w, std::span<Real> force) {
  const std::size_t nv = in.nv();
  if (w.size() != nv || force.size() != nv) {
    fatal("free-velocity vectors of {} and {} entries for {} dofs", w.size(), force.size(), nv);
  }
  for (std::size_t k = 0; k < nv; ++k) w[k] = in.v[k] + in.applied_acceleration[k] * in.dt;
  for (std::size_t k = 0; k < nv; ++k) force[k] = in.applied_force[k] - in.bias_force[k];
  if (in.relative_dof_damping)
    apply_relative_damping_with_rhs(in.mass_matrix, *in.relative_dof_damping, in.dt, w, force);
  if (in.damping_jacobians.count() > 0) {
    apply_damping_jacobians_with_rhs(in.mass_matrix, in.etree_parents, in.damping_jacobians, in.dt,
                                     w, force);
  }
}

void finish_free_velocity(SolverInput& in, std::span<const Real> w, std::span<const Real> force,
                          std::span<Real> v_free) {
  const std::size_t nv = in.nv();
  if (w.size() != nv || force.size() != nv || v_free.size() != nv) {
    fatal("free velocity of {} entries for {} dofs", v_free.size(), nv);
  }
  invert_mass_blocks(in.mass_matrix, in.etree_parents, *in.workspace_pool);
  algebra_sparse::mul_vec(in.mass_matrix, force, v_free);
  for (std::size_t k = 0; k < nv; ++k) v_free[k] = v_free[k] * in.dt + w[k];
}

void free_velocity(SolverInput& in, std::span<Real> v_free) {
  const std::size_t nv = in.nv();
  if (v_free.size() != nv) fatal("free velocity of {} entries for {} dofs", v_free.size(), nv);
  auto& pool = *in.workspace_pool;
  auto w = pool.take_float_buffer(nv);
  auto force = pool.take_float_buffer(nv);
  damp_for_free_velocity(in, *w, *force);
  finish_free_velocity(in, *w, *force, v_free);
}

}  // namespace kavelune_core::solver
