#pragma once
// Engine warnings fail tests. Every test binary's main (gtest_main.cpp here)
// installs the logging pipeline with a sink that adds a GoogleTest failure to
// the running test for each warning or error it did not expect. A test that
// provokes a warning on purpose says so with an ExpectLog in scope:
//
//   kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn,
//                                        "kavelune_collision::builder", "SDF");
//   ... code that warns ...
//
// The expectation absorbs matching records while it lives and fails the test
// at its end if none arrived. Test-only.

#include <memory>
#include <string>
#include <vector>

#include "kavel-log/level.h"

namespace kavel_log::testing {

class ExpectLog {
 public:
  // Matches records of `level` whose target equals `target` and whose
  // message contains `contains`.
  ExpectLog(Level level, std::string target, std::string contains = "");
  ~ExpectLog();
  ExpectLog(const ExpectLog&) = delete;
  ExpectLog& operator=(const ExpectLog&) = delete;

  int count() const;

 private:
  friend class TestLogSink;
  Level level_;
  std::string target_;
  std::string contains_;
  int count_ = 0;
};

// Records the events of targets starting with `target_prefix` at `level` or
// more severe while it lives; the process filter is lowered to `level`
// meanwhile and put back to warnings after. Warnings still need an
// ExpectLog. Test-only.
class CaptureLog {
 public:
  CaptureLog(Level level, std::string target_prefix);
  ~CaptureLog();
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;

  // The messages of `level` so far, in order.
  std::vector<std::string> messages(Level level) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Installs logging (warnings and errors pass) with the checking sink; called
// once by the test main before the tests run.
void install_test_log_check();

}  // namespace kavel_log::testing
