#pragma once
// The mass-matrix side of every island solve: each mass group's block is
// factorised along its elimination tree (algebra_sparse::LtlFactor) and
// inverted or solved with, and the damped free velocity every solver starts
// from is formed. A block that is not positive definite is a fatal error of
// the step ("LTL factorization failed: <error>").
//
// Scratch squares for factorisations come from the input's WorkspacePool and
// keep their capacity, so steady steps allocate nothing here.

#include <cstdint>
#include <span>

#include "algebra-sparse/sparse.h"
#include "kavelune-core/solver/common.h"

namespace kavelune_core::solver {

// Every block of `h` replaced by its inverse.
void invert_mass_blocks(const algebra_sparse::BlockDiagonal& h,
                        std::span<const uint64_t> etree_parents, kavel_utils::WorkspacePool& pool);
// x ← H⁻¹ x block by block, leaving H unchanged.
void solve_mass_blocks(const algebra_sparse::BlockDiagonal& h,
                       std::span<const uint64_t> etree_parents, kavel_utils::WorkspacePool& pool,
                       std::span<Real> x);

// H̃ v_free = H (v + dt a) + dt (f − c), with the implicit damping folded into
// H̃; afterwards the mass-matrix storage holds H̃⁻¹. `v_free` has nv entries.
//
// It is evaluated as v_free = ŵ + dt H̃⁻¹ (f − c − D ŵ), ŵ = v + dt a and
// D = (H̃ − H) / dt the damping, never as H̃⁻¹ (H ŵ + …): a joint-space mass
// matrix of a long chain is badly conditioned (10⁶ and more), and the round
// trip through H and its single-precision inverse would turn the last-bit
// rounding of H ŵ into velocity errors of order eps · cond(H) · |v|, large
// enough to make steps that differ only in rounding drift apart.
void free_velocity(SolverInput& in, std::span<Real> v_free);

// free_velocity in two halves, for a solver that needs the damped H̃ before
// it is inverted: the first writes ŵ into `w`, f − c − D ŵ into `force` and
// folds the damping into the mass matrix; the second inverts the blocks and
// forms v_free from them.
void damp_for_free_velocity(SolverInput& in, std::span<Real> w, std::span<Real> force);
void finish_free_velocity(SolverInput& in, std::span<const Real> w, std::span<const Real> force,
                          std::span<Real> v_free);

}  // namespace kavelune_core::solver
