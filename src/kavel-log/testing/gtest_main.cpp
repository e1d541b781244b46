// The main of every GoogleTest binary but the logging library's own: an
// unexpected engine warning fails the test that caused it.
#include <gtest/gtest.h>

#include "kavel-log/testing/log_check.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kavel_log::testing::install_test_log_check();
  return RUN_ALL_TESTS();
}
