#include <gtest/gtest.h>

#include "kavel-utils/fatal.h"
#include "kavelune-core/solver/common.h"

using namespace kavelune_core;
using algebra_sparse::BlockDiagonal;
using algebra_sparse::kNoParent;
using algebra_sparse::SparseVectorSet;

TEST(SolverCommon, RelativeDampingScalesTheDiagonal) {
  std::vector<Real> values = {2};
  std::vector<uint64_t> rows = {0, 1}, elems = {0, 1}, row_block = {0};
  BlockDiagonal h{values, rows, elems, row_block};
  std::vector<Real> r = {1}, v = {4}, rhs = {0};
  apply_relative_damping_with_rhs(h, r, 0.5f, v, rhs);
  EXPECT_EQ(values[0], 3);
  EXPECT_EQ(rhs[0], -8);  // −v·r·H_kk with the undamped H_kk
}

TEST(SolverCommon, DampingRowsAddToTheBlockAndLinkTheTree) {
  // One 3×3 identity block; a row coupling dofs 0 and 2 with values (1, -2).
  std::vector<Real> values = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<uint64_t> rows = {0, 3}, elems = {0, 9}, row_block = {0, 0, 0};
  BlockDiagonal h{values, rows, elems, row_block};
  SparseVectorSet set;
  set.begin_vector(3);
  set.push(0, 1.0f);
  set.push(2, -2.0f);
  set.begin_vector(3);
  set.push(1, 1.0f);
  std::vector<uint64_t> groups = {0, 0};
  std::vector<Real> dampings = {4, 0};  // the second row has coefficient 0: skipped
  DampingJacobians d{&set, 0, groups, dampings};
  std::vector<uint64_t> tree = {kNoParent, kNoParent, kNoParent};
  check_damping_jacobians(d, 1);
  apply_damping_jacobians(h, tree, d, 0.5f);
  EXPECT_EQ(tree[2], 0u);
  EXPECT_EQ(tree[1], kNoParent);
  EXPECT_EQ(values[0], 1 + 2);      // dt·c·1·1
  EXPECT_EQ(values[8], 1 + 2 * 4);  // dt·c·(−2)·(−2)
  EXPECT_EQ(values[2], -4);         // (2, 0)
  EXPECT_EQ(values[6], -4);         // (0, 2)
  EXPECT_EQ(values[4], 1);

  std::vector<uint64_t> bad = {0, 1};
  DampingJacobians wrong{&set, 0, bad, dampings};
  try {
    check_damping_jacobians(wrong, 1);
    FAIL();
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "mass group index 1 out of bounds (num_mass_groups = 1)");
  }
}
