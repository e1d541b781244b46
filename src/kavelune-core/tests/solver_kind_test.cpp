#include "kavelune-core/solver/kind.h"

#include <gtest/gtest.h>

using namespace kavelune_core;

TEST(SolverKind, NamesAndTheCheckedWayInFromANumber) {
  const std::string_view names[] = {"PGS", "PVSOR", "PSOR", "Newton"};
  for (std::uint64_t n = 0; n < 4; ++n) {
    const auto kind = solver_kind_from_index(n);
    ASSERT_TRUE(kind) << n;
    EXPECT_EQ(static_cast<std::uint64_t>(*kind), n);
    EXPECT_EQ(solver_kind_name(*kind), names[n]);
  }
  EXPECT_FALSE(solver_kind_from_index(4));
  EXPECT_FALSE(solver_kind_from_index(256));  // not truncated to 0
  EXPECT_EQ(solver_kind_name(static_cast<SolverKind>(9)), "unknown");
}
