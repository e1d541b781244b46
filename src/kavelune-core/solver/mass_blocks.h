#pragma once
// The mass-matrix side of every island solve: the tree-sparse H = LᵀL
// factorisation of each mass group's block along its elimination tree, the
// in-place inverse and solves built on it, block-diagonal products, and the
// damped free velocity that every solver starts from.
//
// Scratch squares for factorisations come from the input's WorkspacePool and
// keep their capacity, so steady steps allocate nothing here.

#include <cstdint>
#include <span>

#include "algebra-sparse/sparse.h"
#include "kavelune-core/solver/common.h"

namespace kavelune_core::solver {

// Factorises a d × d column-major block in place into its lower triangle L
// with H = LᵀL, touching only the tree pattern. Fatal "LTL factorization
// failed" on a non-positive pivot (the highest failing index is named).
void ltl_factorize(std::span<Real> h, std::size_t d, std::span<const uint64_t> parents);
// x ← H⁻¹ x with the factor of ltl_factorize.
void ltl_solve_in_place(std::span<const Real> l, std::size_t d, std::span<const uint64_t> parents,
                        std::span<Real> x);
// out (d × d) ← H⁻¹ from the factor; the factor storage is overwritten.
void ltl_inverse(std::span<Real> l, std::size_t d, std::span<const uint64_t> parents,
                 std::span<Real> out);

// Every block of `h` replaced by its inverse.
void invert_mass_blocks(const algebra_sparse::BlockDiagonal& h,
                        std::span<const uint64_t> etree_parents, kavel_utils::WorkspacePool& pool);
// x ← H⁻¹ x block by block, leaving H unchanged.
void solve_mass_blocks(const algebra_sparse::BlockDiagonal& h,
                       std::span<const uint64_t> etree_parents, kavel_utils::WorkspacePool& pool,
                       std::span<Real> x);
// out ← H x.
void block_mul_vec(const algebra_sparse::BlockDiagonal& h, std::span<const Real> x,
                   std::span<Real> out);
// out (dim × k, column-major) ← H m (dim × k, column-major).
void block_mul_dense(const algebra_sparse::BlockDiagonal& h, std::span<const Real> m, std::size_t k,
                     std::span<Real> out);

// H̃ v_free = H (v + dt a) + dt (f − c), with the implicit damping folded into
// H̃; afterwards the mass-matrix storage holds H̃⁻¹. `v_free` has nv entries.
void free_velocity(SolverInput& in, std::span<Real> v_free);

}  // namespace kavelune_core::solver
