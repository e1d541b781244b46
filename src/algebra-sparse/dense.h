#pragma once
// Dense column-major views and owned matrices in which the sparse types are
// read and written: element (r, c) lies at data[r + c·stride]. Owned results
// use stride = rows.

#include <cstddef>
#include <span>
#include <vector>

#include "kavel-utils/real.h"

namespace algebra_sparse {

using kavel_utils::Real;

// A writable dense view with an explicit column stride.
struct DenseMut {
  Real* data = nullptr;
  std::size_t rows = 0, cols = 0, stride = 0;

  static DenseMut square(std::span<Real> values, std::size_t n) { return {values.data(), n, n, n}; }
  Real& operator()(std::size_t r, std::size_t c) const { return data[r + c * stride]; }
};

// A read-only dense view with an explicit column stride.
struct DenseRef {
  const Real* data = nullptr;
  std::size_t rows = 0, cols = 0, stride = 0;

  DenseRef() = default;
  DenseRef(const Real* d, std::size_t r, std::size_t c, std::size_t s)
      : data(d), rows(r), cols(c), stride(s) {}
  DenseRef(const DenseMut& m) : data(m.data), rows(m.rows), cols(m.cols), stride(m.stride) {}
  static DenseRef square(std::span<const Real> values, std::size_t n) {
    return {values.data(), n, n, n};
  }
  Real operator()(std::size_t r, std::size_t c) const { return data[r + c * stride]; }
};

// An owned dense matrix, column-major with stride = rows.
struct DenseMatrix {
  std::size_t rows = 0, cols = 0;
  std::vector<Real> values;

  DenseMatrix() = default;
  DenseMatrix(std::size_t r, std::size_t c) : rows(r), cols(c), values(r * c, Real(0)) {}
  Real& operator()(std::size_t r, std::size_t c) { return values[r + c * rows]; }
  Real operator()(std::size_t r, std::size_t c) const { return values[r + c * rows]; }
  DenseMut view() { return {values.data(), rows, cols, rows}; }
  DenseRef cview() const { return {values.data(), rows, cols, rows}; }
};

// out = a·b with the blocked general multiply when every dimension exceeds 5,
// plain loops otherwise. `out` must not alias `a` or `b`.
void gemm(DenseRef a, DenseRef b, DenseMut out);
// out = a·bᵀ under the same rule; bᵀ is read through b's own storage, so no
// transposed copy is needed.
void gemm_abt(DenseRef a, DenseRef b, DenseMut out);

}  // namespace algebra_sparse
