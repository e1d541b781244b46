#include "algebra-sparse/dense.h"

#include <Eigen/Core>

#include "kavel-utils/fatal.h"

namespace algebra_sparse {

void gemm(DenseRef a, DenseRef b, DenseMut out) {
  if (a.cols != b.rows || out.rows != a.rows || out.cols != b.cols) {
    kavel_utils::fatal("matrix product of {}x{} and {}x{} into {}x{}", a.rows, a.cols, b.rows,
                       b.cols, out.rows, out.cols);
  }
  const std::size_t m = a.rows, k = a.cols, n = b.cols;
  if (m > 5 && k > 5 && n > 5) {
    using Mat = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
    using Stride = Eigen::OuterStride<>;
    auto idx = [](std::size_t v) { return static_cast<Eigen::Index>(v); };
    Eigen::Map<const Mat, 0, Stride> am(a.data, idx(m), idx(k), Stride(idx(a.stride)));
    Eigen::Map<const Mat, 0, Stride> bm(b.data, idx(k), idx(n), Stride(idx(b.stride)));
    Eigen::Map<Mat, 0, Stride> om(out.data, idx(m), idx(n), Stride(idx(out.stride)));
    om.noalias() = am * bm;
    return;
  }
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t r = 0; r < m; ++r) {
      Real s = 0;
      for (std::size_t t = 0; t < k; ++t) s += a(r, t) * b(t, c);
      out(r, c) = s;
    }
  }
}

}  // namespace algebra_sparse
