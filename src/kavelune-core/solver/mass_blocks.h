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
void free_velocity(SolverInput& in, std::span<Real> v_free);

}  // namespace kavelune_core::solver
