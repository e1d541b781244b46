#include <gtest/gtest.h>

#include "algebra-sparse/sparse.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/testing/fatal_text.h"

using namespace algebra_sparse;

namespace {
using kavel_utils::testing::fatal_text;
}  // namespace

TEST(SparseVectorSet, PushChecksInOrder) {
  SparseVectorSet s;
  s.begin_vector(3);
  s.push(0, 1.0f);
  s.push(2, -2.0f);
  EXPECT_EQ(fatal_text([&] { s.push(1, 1e-4f); }), "Cannot push zero value to sparse vector");
  EXPECT_EQ(fatal_text([&] { s.push(1, 1.0f); }),
            "Sparse vector indices must be in ascending order, got 1 after 2");
  EXPECT_EQ(fatal_text([&] { s.push(3, 1.0f); }), "Index 3 out of bounds for vector with dim 3");
  s.begin_vector(1);
  EXPECT_EQ(s.vector(0).indices.size(), 2u);
  EXPECT_EQ(s.vector(1).indices.size(), 0u);
}

TEST(CsrMatrixSet, MatricesRestartTheirOffsets) {
  CsrMatrixSet m;
  m.begin_matrix();
  m.push(0, 1.0f, 1e-10f);
  m.push(2, 2.0f, 1e-10f);
  m.end_row();
  m.end_matrix(3);
  m.begin_matrix();
  m.push(1, 3.0f, 1e-10f);
  EXPECT_EQ(fatal_text([&] { m.push(0, 1.0f, 1e-10f); }),
            "sparse element indices must be in ascending order");
  EXPECT_EQ(fatal_text([&] { m.push(4, 0.0f, 1e-10f); }), "Cannot push zero value to Sparse Vec");
  m.end_row();
  m.push(0, 4.0f, 1e-10f);  // a new row may start at any column
  m.end_row();
  m.end_matrix(2);
  CsrMatrix b = m.matrix(1);
  EXPECT_EQ(b.rows(), 2u);
  EXPECT_EQ(std::vector<uint64_t>(b.row_offsets.begin(), b.row_offsets.end()),
            (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(b.row(1).indices[0], 0u);
  EXPECT_EQ(b.n_cols, 2u);
}

TEST(EliminationTree, LinkOrderDoesNotMatter) {
  std::vector<uint64_t> p(3, kNoParent);
  EliminationTree::link(p, 0, 2);
  EliminationTree::link(p, 1, 2);
  EXPECT_EQ(p, (std::vector<uint64_t>{kNoParent, 0, 1}));
  std::vector<uint64_t> q(3, kNoParent);
  EliminationTree::link(q, 1, 2);
  EliminationTree::link(q, 0, 2);
  EXPECT_EQ(q, p);
  std::vector<uint64_t> chain{kNoParent, 0, 1};
  EliminationTree::link(chain, 0, 2);
  EXPECT_EQ(chain, (std::vector<uint64_t>{kNoParent, 0, 1}));
}

TEST(FillRowBlockIndex, Cases) {
  std::vector<uint64_t> t(5, 9);
  fill_row_block_index(std::vector<uint64_t>{0, 2, 2, 5}, t);
  EXPECT_EQ(t, (std::vector<uint64_t>{0, 0, 2, 2, 2}));
  std::vector<uint64_t> u(4, 9);
  fill_row_block_index(std::vector<uint64_t>{1, 3}, u);
  EXPECT_EQ(u, (std::vector<uint64_t>{9, 0, 0, 9}));
  std::vector<uint64_t> w(2, 9);
  EXPECT_THROW(fill_row_block_index(std::vector<uint64_t>{0, 3}, w), kavel_utils::Fatal);
  EXPECT_EQ(w, (std::vector<uint64_t>{9, 9}));
}
