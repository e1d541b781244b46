#include "algebra-sparse/dense.h"

#include <Eigen/Core>

#include "kavel-utils/fatal.h"

namespace algebra_sparse {

namespace {

using Mat = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
using Stride = Eigen::OuterStride<>;

Eigen::Index idx(std::size_t v) {
  return static_cast<Eigen::Index>(v);
}
Eigen::Map<const Mat, 0, Stride> map(DenseRef a) {
  return {a.data, idx(a.rows), idx(a.cols), Stride(idx(a.stride))};
}
Eigen::Map<Mat, 0, Stride> map(DenseMut a) {
  return {a.data, idx(a.rows), idx(a.cols), Stride(idx(a.stride))};
}

// out = a·op(b) where op(b)(t, c) is b(t, c), or b(c, t) when `transposed`.
void product(DenseRef a, DenseRef b, bool transposed, DenseMut out) {
  const std::size_t m = a.rows, k = a.cols, n = transposed ? b.rows : b.cols;
  const std::size_t bk = transposed ? b.cols : b.rows;
  if (k != bk || out.rows != m || out.cols != n) {
    kavel_utils::fatal("matrix product of {}x{} and {}x{} into {}x{}", m, k, bk, n, out.rows,
                       out.cols);
  }
  if (m > 5 && k > 5 && n > 5) {
    if (transposed) {
      map(out).noalias() = map(a) * map(b).transpose();
    } else {
      map(out).noalias() = map(a) * map(b);
    }
    return;
  }
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t r = 0; r < m; ++r) {
      Real s = 0;
      for (std::size_t t = 0; t < k; ++t) s += a(r, t) * (transposed ? b(c, t) : b(t, c));
      out(r, c) = s;
    }
  }
}

}  // namespace

void gemm(DenseRef a, DenseRef b, DenseMut out) {
  product(a, b, false, out);
}

void gemm_abt(DenseRef a, DenseRef b, DenseMut out) {
  product(a, b, true, out);
}

}  // namespace algebra_sparse
