#pragma once
// Products and conversions over the sparse and block types: CSR to dense,
// block-diagonal times vector or dense matrix, block lookups, and views of
// ranges of the vector and matrix sets.

#include <cstdint>
#include <span>
#include <utility>

#include "algebra-sparse/dense.h"
#include "algebra-sparse/sparse.h"

namespace algebra_sparse {

// rows × n_cols zeros except the stored entries (a duplicate column in a row
// overwrites). A one-entry offset table gives a 0 × n_cols matrix.
DenseMatrix to_dense_rows(const CsrMatrix& m);

// The block holding row r, and the rows [first, end) of block i.
std::uint64_t block_of_row(const BlockDiagonal& h, std::uint64_t r);
std::pair<std::uint64_t, std::uint64_t> block_range(const BlockDiagonal& h, std::size_t i);
// Square read / write view of block i.
DenseRef block_at(const BlockDiagonal& h, std::size_t i);
DenseMut block_mut(const BlockDiagonal& h, std::size_t i);

// y = B x block by block. The blocks must be packed in order (the element
// table is not consulted).
void mul_vec(const BlockDiagonal& h, std::span<const Real> x, std::span<Real> y);
// B M (dimension × k, stride = dimension).
DenseMatrix mul_dense(const BlockDiagonal& h, DenseRef m);
// The same product into caller storage (dimension × k; rows outside every
// block are left alone).
void mul_dense_into(const BlockDiagonal& h, DenseRef m, DenseMut out);

// A view of vectors [start, end) of a sparse vector set.
struct SparseVectorSetView {
  const SparseVectorSet* set = nullptr;
  std::size_t start = 0, end = 0;

  std::size_t count() const { return end - start; }
  SparseVector vector(std::size_t i) const;
  std::uint64_t dim(std::size_t i) const;
  // "range end {} exceeds vector count {}" beyond the count.
  SparseVectorSetView range(std::size_t first, std::size_t last) const;
  std::pair<SparseVectorSetView, SparseVectorSetView> split_at(std::size_t i) const;
};
SparseVectorSetView view_of(const SparseVectorSet& s);

// A view of matrices [start, end) of a CSR matrix set.
struct CsrMatrixSetView {
  const CsrMatrixSet* set = nullptr;
  std::size_t start = 0, end = 0;

  std::size_t count() const { return end - start; }
  CsrMatrix matrix(std::size_t i) const;
  std::pair<CsrMatrixSetView, CsrMatrixSetView> split_at(std::size_t i) const;
};
CsrMatrixSetView view_of(const CsrMatrixSet& s);

}  // namespace algebra_sparse
