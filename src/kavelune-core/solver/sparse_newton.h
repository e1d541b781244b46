#pragma once
// The sparse back end of the primal Newton method: the same objective as the
// dense method, with the Hessian kept in a sparse pattern, a minimum-degree
// fill-reducing ordering, a left-looking sparse Cholesky factorisation and an
// Armijo backtracking line search.
//
// Per island shape (nv, n_eq, n_uni) a workspace keeps the ordering, both
// patterns and every array's capacity between steps: an island whose Hessian
// graph does not change skips the symbolic work, and a Hessian whose values do
// not change within a solve skips the numeric factorisation. The per-thread
// pool holds at most 64 MiB of workspaces after each solve, the least
// recently used evicted first. One thread owns a pool; no locks.

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "algebra-sparse/sparse.h"
#include "kavelune-core/solver/newton_cost.h"

namespace kavelune_core::solver {

// Multiplicative hash of the (row·nv + column) keys of the patterns.
struct FxKeyHash {
  std::size_t operator()(std::uint64_t k) const {
    return static_cast<std::size_t>(k * 0x517cc1b727220a95ull);
  }
};

// A key → position table with open addressing that keeps its storage when
// it is refilled, so that a new Hessian pattern costs no allocation once the
// table has grown to the largest pattern seen.
class FlatIndex {
 public:
  // Empties the table and makes room for `count` keys.
  void reset(std::size_t count);
  // Adds key → value unless the key is present.
  void emplace(std::uint64_t key, std::uint64_t value);
  // The value of `key`, or nullptr.
  std::uint64_t* find(std::uint64_t key);
  std::uint64_t bytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  struct Slot {
    std::uint64_t key = kEmpty, value = 0;
  };
  std::size_t slot_of(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x517cc1b727220a95ull) >> 20) & (slots_.size() - 1);
  }
  std::vector<Slot> slots_;
};

struct SparseNewtonWorkspace {
  std::size_t nv = 0, m = 0, k = 0;
  std::uint64_t last_used = 0, footprint = 0;

  // Copy of the damped mass matrix H̃.
  std::vector<std::uint64_t> block_sizes, block_row_offsets, block_element_offsets, row_block;
  std::vector<Real> mass_values;

  // Hessian graph and the copy used by the last symbolic analysis.
  std::vector<std::vector<std::uint64_t>> neighbours, saved_neighbours;
  bool symbolic_valid = false;

  // Ordering scratch: ascending neighbour sets (with fill), flags, degrees.
  std::vector<std::vector<std::uint64_t>> sets;
  std::vector<std::uint8_t> active;
  std::vector<std::uint64_t> degree;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> heap;
  std::vector<std::uint64_t> perm, inverse;  // position → dof, dof → position

  // Hessian pattern (upper triangle, dof numbering) and its values.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
  FlatIndex entry_index;
  std::vector<Real> values, saved_values;

  // Factor pattern in ordering positions, stored column by column.
  std::vector<std::vector<std::uint64_t>> col_rows, col_positions;
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> row_cols;
  std::vector<std::uint64_t> diag_position;
  FlatIndex factor_index;
  std::vector<Real> factor;
  bool factor_valid = false;

  std::vector<Real> gradient, direction, trial, difference, permuted, eq_impulse, uni_impulse;
  // Row values J x + o at the iterate and their rates J·direction.
  std::vector<Real> eq_value, eq_rate, uni_value, uni_rate;
  std::vector<std::uint64_t> contact_dofs;
  std::vector<std::uint8_t> mark;
  std::vector<Real> contact_jacobian, weighted_jacobian;  // nv × 6 each

  std::uint64_t measure_footprint() const;
};

class SparseNewtonWorkspacePool {
 public:
  // The workspace of the shape, stamped with a fresh use; created (after
  // evicting least recently used ones over budget) when missing.
  SparseNewtonWorkspace& lookup(std::size_t nv, std::size_t m, std::size_t k);
  // Recomputes every footprint and evicts until the pool fits its budget.
  void enforce_budget();

  std::size_t size() const { return workspaces_.size(); }
  std::uint64_t total_bytes() const { return total_bytes_; }

 private:
  void evict_oldest();
  std::vector<std::unique_ptr<SparseNewtonWorkspace>> workspaces_;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t clock_ = 0;
};

// Looks up the island's workspace and copies H̃ (before its inversion) into it.
void prepare_sparse_newton(SparseNewtonWorkspacePool& pool, std::size_t nv, std::size_t m,
                           std::size_t k, const algebra_sparse::BlockDiagonal& h_tilde);

struct SparseNewtonResult {
  std::uint64_t steps = 0;
  Real residual = 0;  // largest |d_i| of the last direction; +inf when none was solved
  bool converged = false;
};

// Runs the method from the velocity x holds on entry (v_free for a cold
// start) around the free velocity v_free; x receives the solved velocity,
// eq_lambda and lambda the impulses of the final evaluation.
SparseNewtonResult solve_sparse_newton(SparseNewtonWorkspacePool& pool,
                                       std::span<const Real> v_free, const NewtonProblem& problem,
                                       std::uint64_t max_iterations, Real tolerance,
                                       std::span<Real> eq_lambda, std::span<Real> lambda,
                                       std::span<Real> x);

// Every pair of distinct dofs of `dofs` becomes neighbours both ways.
void add_clique(std::vector<std::vector<std::uint64_t>>& neighbours,
                std::span<const std::uint64_t> dofs);

}  // namespace kavelune_core::solver
