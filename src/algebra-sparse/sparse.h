#pragma once
// Sparse and block-structured single-precision containers in which constraint
// Jacobians, damping Jacobians and the joint-space mass matrix travel from the
// constraint assembly to the solvers.
//
// Owners (the *Set types, the island data) hold flat arrays that keep their
// capacity between steps; views borrow slices of them and are cheap to copy.
// Every index is 64-bit, every value a Real (f32 by default). Threading: plain
// data, no synchronisation; views of different islands never overlap.

#include <cstdint>
#include <span>
#include <vector>

#include "kavel-utils/real.h"

namespace algebra_sparse {

using kavel_utils::Real;

// A sparse row: ascending indices and their values.
struct SparseVector {
  std::span<const uint64_t> indices;
  std::span<const Real> values;

  // Σ values[k] · dense[indices[k]] (an index past the dense vector is fatal).
  Real dot(std::span<const Real> dense) const;
};

// Compressed sparse rows: row r owns positions [row_offsets[r], row_offsets[r+1]).
struct CsrMatrix {
  std::span<const uint64_t> row_offsets;
  std::span<const uint64_t> col_indices;
  std::span<const Real> values;
  uint64_t n_cols = 0;

  std::size_t rows() const { return row_offsets.empty() ? 0 : row_offsets.size() - 1; }
  SparseVector row(std::size_t r) const;
};

// Many CSR matrices in shared arrays; each matrix's row offsets restart at 0
// and count within its own entries.
struct CsrMatrixRange {
  uint64_t entry_start = 0;
  uint64_t entry_count = 0;
  uint64_t row_offset_start = 0;
  uint64_t row_offset_count = 0;
};

class CsrMatrixSet {
 public:
  std::vector<uint64_t> col_indices;
  std::vector<Real> values;
  std::vector<uint64_t> row_offsets;
  std::vector<CsrMatrixRange> ranges;
  std::vector<uint64_t> n_cols;

  void clear();
  std::size_t count() const { return ranges.size(); }

  // Starts a new matrix (its offsets table gets its leading 0).
  void begin_matrix();
  // Appends one entry to the open row of the open matrix: |value| must exceed
  // `zero_threshold` and the column must follow the row's previous one.
  void push(uint64_t col, Real value, Real zero_threshold);
  // Closes the open row.
  void end_row();
  // Closes the open matrix with its column count.
  void end_matrix(uint64_t columns);

  CsrMatrix matrix(std::size_t i) const;

 private:
  uint64_t matrix_entry_start_ = 0;
  uint64_t row_entry_start_ = 0;
};

// Many sparse vectors in shared arrays, each with its own dimension.
struct SparseVectorRange {
  uint64_t index_start = 0;
  uint64_t value_start = 0;
  uint64_t count = 0;
};

class SparseVectorSet {
 public:
  std::vector<uint64_t> indices;
  std::vector<Real> values;
  std::vector<SparseVectorRange> ranges;
  std::vector<uint64_t> dims;

  void clear();
  std::size_t count() const { return ranges.size(); }
  // Opens a new, empty vector of dimension `dim`.
  void begin_vector(uint64_t dim);
  // Appends one entry to the last vector (checks: |value| > 1e-4, ascending
  // index, index < dim; each failure fatal).
  void push(uint64_t index, Real value);
  SparseVector vector(std::size_t i) const;
};

// Read view of a square block-diagonal matrix with dense column-major blocks.
struct BlockDiagonal {
  std::span<Real> values;
  std::span<const uint64_t> block_row_offsets;
  std::span<const uint64_t> block_element_offsets;
  std::span<const uint64_t> row_block;

  std::size_t block_count() const {
    return block_row_offsets.empty() ? 0 : block_row_offsets.size() - 1;
  }
  uint64_t dimension() const { return block_row_offsets.empty() ? 0 : block_row_offsets.back(); }
  uint64_t block_dim(std::size_t i) const;
  // d × d column-major storage of block i.
  std::span<Real> block(std::size_t i) const;
};

// Elimination-tree parent arrays (parent < row, or kNoParent).
inline constexpr uint64_t kNoParent = ~uint64_t{0};

struct EliminationTree {
  // Makes a (< b) an ancestor of b in `parents`.
  static void link(std::span<uint64_t> parents, uint64_t a, uint64_t b);
};

// Writes i into row_block[offsets[i] .. offsets[i+1]) for every block i.
// Offsets must be non-decreasing and at most row_block's length (fatal).
void fill_row_block_index(std::span<const uint64_t> offsets, std::span<uint64_t> row_block);

}  // namespace algebra_sparse
