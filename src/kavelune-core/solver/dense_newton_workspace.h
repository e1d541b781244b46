#pragma once
// Storage and linear algebra of the dense primal Newton method: workspaces
// for islands of n dofs, m equality rows and k unilateral rows, kept in a
// per-thread pool under a 64 MiB budget with least-recently-used eviction
// and reused by capacity (an island whose contact count changes takes a
// workspace that has room instead of allocating one), assembly of
// the n×n Hessian on its lower triangle, the test that lets an iteration keep
// the previous Hessian, and the Cholesky solve for the Newton direction with a
// factor cache for n ≥ 24.
//
// Everything here belongs to one thread through its WorkspacePool; no locks.
// The strict upper triangle of every symmetric matrix is never read.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "algebra-sparse/sparse.h"
#include "kavel-utils/real.h"

namespace kavelune_core::solver {

using kavel_utils::Real;

inline constexpr std::uint64_t kNewtonWorkspaceBudget = 64ull << 20;  // bytes per thread
inline constexpr std::size_t kFactorCacheMinDofs = 24;

struct FactorCache {
  std::vector<Real> factored_matrix;  // lower triangle the factor came from (n ≥ 24)
  std::vector<Real> factor;           // Cholesky factor L (n ≥ 24)
  bool valid = false;
};

struct DenseNewtonWorkspace {
  std::size_t n = 0, m = 0, k = 0;
  // The largest shape the buffers hold without growing.
  std::size_t capacity_n = 0, capacity_m = 0, capacity_k = 0;
  std::vector<Real> mass, x, gradient, hessian, direction, offset_velocity, mass_offset,
      mass_direction, eq_force, uni_force, row_weight, previous_row_weight;
  std::vector<std::uint8_t> row_state, previous_row_state;
  std::vector<std::array<Real, 36>> cone_hessian;
  // Row values J x + o at x and their rates J·direction.
  std::vector<Real> eq_value, uni_value, eq_value_rate, uni_value_rate;
  bool values_valid = false;
  // Cone assembly scratch.
  std::vector<Real> contact_jacobian, weighted_jacobian;  // 6 × n each
  std::vector<std::uint64_t> touched_columns;
  std::vector<std::uint8_t> column_touched;
  FactorCache factor_cache;
  bool previous_states_recorded = false;
  std::uint64_t estimated_bytes = 0;
  std::uint64_t last_used = 0;

  DenseNewtonWorkspace(std::size_t n, std::size_t m, std::size_t k);
  bool caches_factor() const { return n >= kFactorCacheMinDofs; }
  bool fits(std::size_t n_, std::size_t m_, std::size_t k_) const {
    return n_ <= capacity_n && m_ <= capacity_m && k_ <= capacity_k;
  }
  // Gives the workspace the shape (n, m, k) as a new one of that shape
  // would have it (zeroed buffers, no recorded states); allocates only
  // beyond the capacity, which then grows to hold the shape.
  void reshape(std::size_t n, std::size_t m, std::size_t k);
};

// Estimated bytes of a workspace of shape (n, m, k), saturating.
std::uint64_t dense_newton_workspace_bytes(std::uint64_t n, std::uint64_t m, std::uint64_t k);

// Drops the least recently used workspace (smallest `last_used`) of a
// non-empty per-thread Newton pool and takes its `bytes` off `total`.
template <class W>
void evict_least_recent(std::vector<std::unique_ptr<W>>& workspaces, std::uint64_t& total,
                        std::uint64_t W::*bytes) {
  std::size_t oldest = 0;
  for (std::size_t i = 1; i < workspaces.size(); ++i)
    if (workspaces[i]->last_used < workspaces[oldest]->last_used) oldest = i;
  total -= std::min(total, (*workspaces[oldest]).*bytes);
  workspaces[oldest] = std::move(workspaces.back());
  workspaces.pop_back();
}

class DenseNewtonWorkspacePool {
 public:
  // A workspace of shape (n, m, k): the one of exactly that shape when held
  // (with its recorded states), else the least recently used one with room
  // for it, reshaped; else a new one with room for the largest shape seen so
  // far (evicting the least recently used ones while the budget would be
  // exceeded), so that islands whose rows come and go stop allocating once
  // their largest shape has been seen. n ≥ 1.
  DenseNewtonWorkspace& get(std::size_t n, std::size_t m, std::size_t k);

  std::size_t size() const { return workspaces_.size(); }
  std::uint64_t total_bytes() const { return total_bytes_; }

 private:
  std::vector<std::unique_ptr<DenseNewtonWorkspace>> workspaces_;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t clock_ = 0;
  std::size_t max_n_ = 0, max_m_ = 0, max_k_ = 0;
};

// H += w·JᵀJ on the lower triangle for one row with ascending columns.
void add_row_outer_product(std::span<Real> h, std::size_t n,
                           const algebra_sparse::SparseVector& row, Real w);
// gradient −= λ·Jᵀ; H += w·JᵀJ unless w is exactly 0.
void accumulate_row(std::span<Real> gradient, std::span<Real> h, std::size_t n,
                    const algebra_sparse::SparseVector& row, Real lambda, Real w);
// H += J_cᵀ·B·J_c for one elliptic contact of `rows.size()` rows and 6×6 block B.
void add_cone_hessian(DenseNewtonWorkspace& ws, std::span<Real> h,
                      std::span<const algebra_sparse::SparseVector> rows,
                      const std::array<Real, 36>& block);

// `ws.direction` holds −gradient on entry and the Newton direction on success.
// False when the Hessian is not positive definite (its storage is then left
// zeroed) or the direction is not finite.
bool solve_newton_direction(DenseNewtonWorkspace& ws, bool unchanged);

}  // namespace kavelune_core::solver
