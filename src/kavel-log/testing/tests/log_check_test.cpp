// The test main's log check: an unexpected warning or error fails the running
// test, an expected one is absorbed, and an expectation that saw nothing fails.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "kavel-log/log.h"
#include "kavel-log/testing/log_check.h"

using kavel_log::Level;
using kavel_log::testing::ExpectLog;

TEST(LogCheck, UnexpectedWarningsAndErrorsFailTheTest) {
  EXPECT_NONFATAL_FAILURE(KAVEL_WARN("kavel_log::check", "wheel {} came off", 3),
                          "unexpected WARN from kavel_log::check: wheel 3 came off");
  EXPECT_NONFATAL_FAILURE(kavel_log::log(Level::Error, "kavel_log::check", "boom"),
                          "unexpected ERROR from kavel_log::check: boom");
  kavel_log::log(Level::Info, "kavel_log::check", "information passes");
}

TEST(LogCheck, ExpectedWarningsAreAbsorbedAndCounted) {
  ExpectLog expected(Level::Warn, "kavel_log::check", "came off");
  KAVEL_WARN("kavel_log::check", "wheel {} came off", 1);
  KAVEL_WARN("kavel_log::check", "wheel {} came off", 2);
  EXPECT_EQ(expected.count(), 2);
  // Another target, or a message that does not match, is still unexpected.
  EXPECT_NONFATAL_FAILURE(KAVEL_WARN("kavel_log::other", "wheel came off"), "unexpected WARN");
  EXPECT_NONFATAL_FAILURE(KAVEL_WARN("kavel_log::check", "flat tyre"), "unexpected WARN");
}

TEST(LogCheck, AnExpectationThatSawNothingFails) {
  EXPECT_NONFATAL_FAILURE({ ExpectLog never(Level::Warn, "kavel_log::check", "x"); },
                          "expected a WARN from kavel_log::check");
}
