#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "algebra-sparse/factorization/ltl.h"
#include "algebra-sparse/ops.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/testing/fatal_text.h"

namespace algebra_sparse {
namespace {

using kavel_utils::testing::fatal_text;

TEST(LtlFactor, OneByOneBlock) {
  std::vector<Real> h{4};
  std::vector<std::uint64_t> root{kNoParent};
  auto f = LtlFactor::factorize(DenseMut::square(h, 1), root);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(h[0], 2);
  std::vector<Real> b{2};
  f->solve_in_place(b);
  EXPECT_EQ(b[0], 0.5f);
  std::vector<Real> inv{0};
  f->inverse(DenseMut::square(inv, 1));
  EXPECT_EQ(inv[0], 0.25f);
}

TEST(LtlFactor, SiblingsUnderOneBaseTouchOnlyTheTree) {
  const std::vector<Real> h{3, 1, 1, 1, 2, 0, 1, 0, 2};
  std::vector<std::uint64_t> parents{kNoParent, 0, 0};
  std::vector<Real> src = h;
  src[5] = src[7] = 77;  // (2,1) and (1,2): outside the pattern, never read
  std::vector<Real> l(9, Real(-5));
  EliminationTreePattern::copy_pattern(parents, DenseRef::square(src, 3), DenseMut::square(l, 3),
                                       false);
  EXPECT_EQ(l[5], 0);
  EXPECT_EQ(l[3], 0);  // upper triangle not copied
  l[5] = l[7] = 99;    // never read or written
  auto f = LtlFactor::factorize(DenseMut::square(l, 3), parents);
  ASSERT_TRUE(f.has_value());
  const Real r2 = std::sqrt(Real(2)), ir2 = 1 / r2;
  const Real expect[9] = {r2, ir2, ir2, 0, r2, 99, 0, 0, r2};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(l[i], expect[i], 1e-6) << i;
  l[5] = 0;
  std::vector<Real> inv(9);
  f->inverse(DenseMut::square(inv, 3));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      Real s = 0;
      for (int k = 0; k < 3; ++k) s += inv[r + 3 * k] * h[k + 3 * c];
      EXPECT_NEAR(s, r == c ? 1 : 0, 1e-5) << r << c;
    }
}

TEST(LtlFactor, InverseOfALargeChainBlockUsesTheGeneralProduct) {
  const std::size_t n = 9;
  std::vector<Real> h(n * n, 0);
  std::vector<std::uint64_t> parents(n);
  for (std::size_t i = 0; i < n; ++i) {
    parents[i] = i == 0 ? kNoParent : i - 1;
    for (std::size_t j = 0; j <= i; ++j) h[i + j * n] = h[j + i * n] = i == j ? 4 : Real(0.5);
  }
  std::vector<Real> l = h, inv(n * n);
  auto f = LtlFactor::factorize(DenseMut::square(l, n), parents);
  ASSERT_TRUE(f.has_value());
  std::vector<Real> b(n, 1), x = b;
  f->solve_in_place(x);
  f->inverse(DenseMut::square(inv, n));
  for (std::size_t r = 0; r < n; ++r) {
    Real hx = 0, ih = 0;
    for (std::size_t k = 0; k < n; ++k) hx += h[r + k * n] * x[k], ih += inv[r + k * n] * h[k];
    EXPECT_NEAR(hx, 1, 1e-5);
    EXPECT_NEAR(ih, r == 0 ? 1 : 0, 1e-5);
  }
}

TEST(LtlFactor, ErrorsComeBackAsValues) {
  using K = LtlError::Kind;
  std::vector<Real> h{1, 0, 0, 0, 0, 0, 0, 0, -1};
  std::vector<std::uint64_t> flat{kNoParent, kNoParent, kNoParent};
  auto e = LtlFactor::factorize(DenseMut::square(h, 3), flat);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), (LtlError{K::NotPositiveDefinite, 2, 2}));  // highest failing pivot
  EXPECT_EQ(e.error().debug(), "NotPositiveDefinite { row: 2, col: 2 }");
  h[8] = 1;  // now the zero pivot at 1 is the failing one
  EXPECT_EQ(LtlFactor::factorize(DenseMut::square(h, 3), flat).error(),
            (LtlError{K::NotPositiveDefinite, 1, 1}));
  EXPECT_EQ(LtlFactor::factorize(DenseMut{h.data(), 3, 2, 3}, flat).error(),
            (LtlError{K::NotSquare, 3, 2}));
  EXPECT_EQ(LtlFactor::factorize(DenseMut::square(h, 3), std::span(flat).first(2)).error(),
            (LtlError{K::DimensionMismatch, 3, 2}));
  std::vector<Real> small(4);
  EXPECT_EQ(fatal_text([&] {
              EliminationTreePattern::copy_pattern(flat, DenseRef::square(h, 3),
                                                   DenseMut::square(small, 2), false);
            }),
            "Destination matrix must have 3 rows");
}

TEST(BlockOps, ProductsConversionsAndViews) {
  // Blocks of dimensions 2 and 1: five values; x = 1 gives the row sums.
  std::vector<Real> vals{1, 2, 3, 4, 5};
  std::vector<std::uint64_t> bro{0, 2, 3}, beo{0, 4, 5}, rb{0, 0, 1};
  BlockDiagonal h{vals, bro, beo, rb};
  std::vector<Real> x{1, 1, 1}, y(3);
  mul_vec(h, x, y);
  EXPECT_EQ(y, (std::vector<Real>{4, 6, 5}));
  EXPECT_EQ(block_of_row(h, 2), 1u);
  EXPECT_EQ(block_range(h, 0), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
  DenseMatrix m(3, 2);
  m(0, 0) = m(1, 0) = m(2, 0) = 1;
  m(2, 1) = 2;
  const DenseMatrix bm = mul_dense(h, m.cview());
  EXPECT_EQ(bm.values, (std::vector<Real>{4, 6, 5, 0, 0, 10}));
  // An empty block-diagonal has dimension 0; a zero-dimension block is skipped.
  std::vector<std::uint64_t> bro0{0, 0, 1}, beo0{0, 0, 1}, rb0{1};
  BlockDiagonal h0{std::span(vals).first(1), bro0, beo0, rb0};
  std::vector<Real> x0{2}, y0(1);
  mul_vec(h0, x0, y0);
  EXPECT_EQ(y0[0], 2);
  EXPECT_EQ(BlockDiagonal{}.dimension(), 0u);

  std::vector<std::uint64_t> ro{0}, ro2{0, 1, 1}, cols{2};
  std::vector<Real> cv{7};
  const DenseMatrix empty = to_dense_rows(CsrMatrix{ro, {}, {}, 4});
  EXPECT_EQ(empty.rows, 0u);
  EXPECT_EQ(empty.cols, 4u);
  const DenseMatrix d = to_dense_rows(CsrMatrix{ro2, cols, cv, 3});
  EXPECT_EQ(d.values, (std::vector<Real>{0, 0, 0, 0, 7, 0}));

  SparseVectorSet s;
  for (int i = 0; i < 3; ++i) {
    s.begin_vector(4);
    s.push(static_cast<std::uint64_t>(i), Real(i + 1));
  }
  auto [a, b] = view_of(s).split_at(1);
  EXPECT_EQ(a.count(), 1u);
  EXPECT_EQ(b.vector(1).values[0], 3);
  EXPECT_EQ(fatal_text([&] { view_of(s).range(0, 4); }), "range end 4 exceeds vector count 3");
}

}  // namespace
}  // namespace algebra_sparse
