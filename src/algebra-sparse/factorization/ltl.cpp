#include "algebra-sparse/factorization/ltl.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace algebra_sparse {

using kavel_utils::fatal;

std::string LtlError::debug() const {
  switch (kind) {
    case Kind::NotPositiveDefinite:
      return fmt::format("NotPositiveDefinite {{ row: {}, col: {} }}", first, second);
    case Kind::NotSquare:
      return fmt::format("NotSquare {{ nrows: {}, ncols: {} }}", first, second);
    case Kind::DimensionMismatch:
      return fmt::format("DimensionMismatch {{ expected: {}, found: {} }}", first, second);
  }
  return {};
}

namespace {
void check_parents(std::span<const std::uint64_t> parents) {
  for (std::size_t k = 0; k < parents.size(); ++k) {
    if (parents[k] != kNoParent && parents[k] >= k) {
      fatal("elimination tree parent {} of row {} is not below it", parents[k], k);
    }
  }
}
}  // namespace

void EliminationTreePattern::copy_pattern(std::span<const std::uint64_t> parents, DenseRef src,
                                          DenseMut dst, bool dst_is_zero) {
  const std::size_t n = parents.size();
  if (src.rows != n) fatal("Source matrix must have {} rows", n);
  if (src.cols != n) fatal("Source matrix must have {} columns", n);
  if (dst.rows != n) fatal("Destination matrix must have {} rows", n);
  if (dst.cols != n) fatal("Destination matrix must have {} columns", n);
  check_parents(parents);
  if (!dst_is_zero) {
    for (std::size_t c = 0; c < n; ++c)
      for (std::size_t r = 0; r < n; ++r) dst(r, c) = 0;
  }
  for (std::size_t j = 0; j < n; ++j) {
    dst(j, j) = src(j, j);
    for (std::uint64_t a = parents[j]; a != kNoParent; a = parents[a]) dst(j, a) = src(j, a);
  }
}

std::expected<LtlFactor, LtlError> LtlFactor::factorize(DenseMut h,
                                                        std::span<const std::uint64_t> parents) {
  using K = LtlError::Kind;
  if (h.rows != h.cols) return std::unexpected(LtlError{K::NotSquare, h.rows, h.cols});
  const std::size_t n = h.rows;
  if (parents.size() != n)
    return std::unexpected(LtlError{K::DimensionMismatch, n, parents.size()});
  check_parents(parents);
  for (std::size_t k = n; k-- > 0;) {
    const Real pivot = h(k, k);
    if (pivot <= 0) return std::unexpected(LtlError{K::NotPositiveDefinite, k, k});
    const Real lkk = std::sqrt(pivot);
    h(k, k) = lkk;
    for (std::uint64_t a = parents[k]; a != kNoParent; a = parents[a]) h(k, a) = h(k, a) / lkk;
    for (std::uint64_t a = parents[k]; a != kNoParent; a = parents[a]) {
      const Real lka = h(k, a);
      for (std::uint64_t b = a; b != kNoParent; b = parents[b]) h(a, b) = h(a, b) - lka * h(k, b);
    }
  }
  for (std::size_t c = 1; c < n; ++c)
    for (std::size_t r = 0; r < c; ++r) h(r, c) = 0;
  return LtlFactor(h, parents);
}

void LtlFactor::solve_in_place(std::span<Real> x) const {
  const std::size_t n = dim();
  if (x.size() != n) fatal("RHS must have {} elements", n);
  for (std::size_t k = n; k-- > 0;) {
    x[k] = x[k] / l_(k, k);
    for (std::uint64_t a = parents_[k]; a != kNoParent; a = parents_[a]) x[a] -= l_(k, a) * x[k];
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint64_t a = parents_[i]; a != kNoParent; a = parents_[a]) x[i] -= l_(i, a) * x[a];
    x[i] = x[i] / l_(i, i);
  }
}

void LtlFactor::inverse(DenseMut out) {
  const std::size_t n = dim();
  if (out.rows != n) fatal("Target must have {} rows", n);
  if (out.cols != n) fatal("Target must have {} columns", n);
  if (n == 0) return;
  // X = L⁻¹ in place, column by column; entries of column i below row j are
  // still L's when they are read.
  for (std::size_t i = 0; i < n; ++i) {
    const Real xii = Real(1) / l_(i, i);
    for (std::size_t j = i + 1; j < n; ++j) {
      Real s = 0;
      for (std::uint64_t g = parents_[j]; g != kNoParent && g >= i; g = parents_[g]) {
        s += l_(j, g) * (g == i ? xii : l_(g, i));
      }
      l_(j, i) = -s / l_(j, j);
    }
    l_(i, i) = xii;
  }
  // out = X Xᵀ, with Xᵀ read in place: no scratch copy, so a steady step
  // inverting its mass blocks allocates nothing here.
  gemm_abt(l_, l_, out);
}

}  // namespace algebra_sparse
