#pragma once
// For tests of process-wide state (the shared pool, logging, settings read
// once per process): each case runs its body in a fresh child process with
// EXPECT_EXIT, which re-runs the test binary under the "threadsafe" death-test
// style, so nothing done earlier in the parent leaks into the child. Inside
// the child, REQUIRE reports a failed condition on stderr and exits with
// code 2; the body ends with std::_Exit(0). Test-only.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#define REQUIRE(cond)                                          \
  do {                                                         \
    if (!(cond)) {                                             \
      std::fprintf(stderr, "requirement failed: %s\n", #cond); \
      std::_Exit(2);                                           \
    }                                                          \
  } while (false)

namespace kavel_utils::testing {

// Base fixture: children start from the binary, not from a fork of a parent
// that may already hold threads or process-wide state.
class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace kavel_utils::testing
