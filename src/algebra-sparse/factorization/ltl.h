#pragma once
// Tree-sparse factorisation H = LᵀL of one symmetric positive-definite block
// whose off-diagonal entries in row r lie only in the columns of r's
// ancestors in an elimination tree (parents[r] < r or kNoParent). Work grows
// with the squared ancestor counts, not with d³: a branched tree costs far
// less than a dense block of the same size, a single chain as much.
//
// The factor overwrites the storage it was computed in and borrows it and the
// parent slice; failures come back as values and leave the storage partly
// factorised.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "algebra-sparse/dense.h"
#include "algebra-sparse/sparse.h"

namespace algebra_sparse {

struct LtlError {
  enum class Kind : std::uint8_t { NotPositiveDefinite, NotSquare, DimensionMismatch };
  Kind kind = Kind::NotPositiveDefinite;
  // NotPositiveDefinite: row, col (both the pivot); NotSquare: nrows, ncols;
  // DimensionMismatch: expected (matrix dimension), found (parent count).
  std::uint64_t first = 0, second = 0;

  // "NotPositiveDefinite { row: 2, col: 2 }" and the like.
  std::string debug() const;
  bool operator==(const LtlError&) const = default;
};

struct EliminationTreePattern {
  // Copies the diagonal and every (row, ancestor) entry of the lower triangle
  // of `src` into `dst`, zeroing `dst` first unless `dst_is_zero`. Shapes must
  // match the parent count (fatal "Source matrix must have {} rows", ...).
  static void copy_pattern(std::span<const std::uint64_t> parents, DenseRef src, DenseMut dst,
                           bool dst_is_zero);
};

class LtlFactor {
 public:
  // Factorises `h` in place (lower triangle L, strict upper triangle zeroed).
  static std::expected<LtlFactor, LtlError> factorize(DenseMut h,
                                                      std::span<const std::uint64_t> parents);

  std::size_t dim() const { return l_.rows; }
  DenseRef factor() const { return l_; }
  // b ← H⁻¹ b ("RHS must have {} elements" otherwise).
  void solve_in_place(std::span<Real> b) const;
  // out ← H⁻¹; the factor storage is consumed (it holds L⁻¹ afterwards).
  // Allocates nothing: `out` must not overlap the factor storage.
  void inverse(DenseMut out);

 private:
  LtlFactor(DenseMut l, std::span<const std::uint64_t> parents) : l_(l), parents_(parents) {}
  DenseMut l_;
  std::span<const std::uint64_t> parents_;
};

}  // namespace algebra_sparse
