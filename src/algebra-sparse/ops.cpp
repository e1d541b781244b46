#include "algebra-sparse/ops.h"

#include "kavel-utils/fatal.h"

namespace algebra_sparse {

using kavel_utils::check_index;
using kavel_utils::fatal;

DenseMatrix to_dense_rows(const CsrMatrix& m) {
  DenseMatrix out(m.rows(), m.n_cols);
  for (std::size_t r = 0; r < m.rows(); ++r) {
    const SparseVector row = m.row(r);
    for (std::size_t k = 0; k < row.indices.size(); ++k) {
      check_index(row.indices[k], m.n_cols, "csr column");
      out(r, row.indices[k]) = row.values[k];
    }
  }
  return out;
}

std::uint64_t block_of_row(const BlockDiagonal& h, std::uint64_t r) {
  check_index(r, h.row_block.size(), "block row");
  return h.row_block[r];
}

std::pair<std::uint64_t, std::uint64_t> block_range(const BlockDiagonal& h, std::size_t i) {
  check_index(i + 1, h.block_row_offsets.size(), "block row offsets");
  return {h.block_row_offsets[i], h.block_row_offsets[i + 1]};
}

DenseRef block_at(const BlockDiagonal& h, std::size_t i) {
  const std::size_t d = h.block_dim(i);
  return DenseRef(h.block(i).data(), d, d, d);
}

DenseMut block_mut(const BlockDiagonal& h, std::size_t i) {
  const std::size_t d = h.block_dim(i);
  return {h.block(i).data(), d, d, d};
}

void mul_vec(const BlockDiagonal& h, std::span<const Real> x, std::span<Real> y) {
  const std::uint64_t n = h.dimension();
  if (x.size() != n || y.size() != n) {
    fatal("block-diagonal product of dimension {} with vectors of {} and {}", n, x.size(),
          y.size());
  }
  std::size_t e = 0;
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    const std::size_t d = h.block_dim(i), r0 = h.block_row_offsets[i];
    if (e + d * d > h.values.size()) fatal("block {} outside its storage", i);
    for (std::size_t r = 0; r < d; ++r) y[r0 + r] = 0;
    for (std::size_t c = 0; c < d; ++c) {
      const Real xc = x[r0 + c];
      for (std::size_t r = 0; r < d; ++r) y[r0 + r] += h.values[e + r + c * d] * xc;
    }
    e += d * d;
  }
}

DenseMatrix mul_dense(const BlockDiagonal& h, DenseRef m) {
  DenseMatrix out(h.dimension(), m.cols);
  mul_dense_into(h, m, out.view());
  return out;
}

void mul_dense_into(const BlockDiagonal& h, DenseRef m, DenseMut out) {
  const std::size_t n = h.dimension();
  if (out.rows != n || out.cols != m.cols) {
    fatal("block-diagonal product of dimension {} into {}x{} for {} columns", n, out.rows, out.cols,
          m.cols);
  }
  for (std::size_t i = 0; i < h.block_count(); ++i) {
    const auto [r0, r1] = block_range(h, i);
    if (r1 > m.rows)
      fatal("block {} rows [{}, {}) exceed the operand's {} rows", i, r0, r1, m.rows);
    const std::size_t d = r1 - r0;
    if (d == 0) continue;
    gemm(block_at(h, i), DenseRef(m.data + r0, d, m.cols, m.stride),
         DenseMut{out.data + r0, d, m.cols, out.stride});
  }
}

SparseVector SparseVectorSetView::vector(std::size_t i) const {
  check_index(i, count(), "sparse vector view");
  return set->vector(start + i);
}

std::uint64_t SparseVectorSetView::dim(std::size_t i) const {
  check_index(i, count(), "sparse vector view");
  return set->dims[start + i];
}

SparseVectorSetView SparseVectorSetView::range(std::size_t first, std::size_t last) const {
  if (last > count()) fatal("range end {} exceeds vector count {}", last, count());
  if (first > last) fatal("range start {} after its end {}", first, last);
  return {set, start + first, start + last};
}

std::pair<SparseVectorSetView, SparseVectorSetView> SparseVectorSetView::split_at(
    std::size_t i) const {
  return {range(0, i), range(i, count())};
}

SparseVectorSetView view_of(const SparseVectorSet& s) {
  return {&s, 0, s.count()};
}

CsrMatrix CsrMatrixSetView::matrix(std::size_t i) const {
  check_index(i, count(), "csr matrix view");
  return set->matrix(start + i);
}

std::pair<CsrMatrixSetView, CsrMatrixSetView> CsrMatrixSetView::split_at(std::size_t i) const {
  if (i > count()) fatal("mid > len");
  return {{set, start, start + i}, {set, start + i, end}};
}

CsrMatrixSetView view_of(const CsrMatrixSet& s) {
  return {&s, 0, s.count()};
}

}  // namespace algebra_sparse
