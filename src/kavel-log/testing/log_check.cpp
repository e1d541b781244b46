#include "kavel-log/testing/log_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "kavel-log/process_logging.h"
#include "kavel-log/sink.h"

namespace kavel_log::testing {

namespace {

std::mutex g_mutex;
std::vector<ExpectLog*> g_active;  // innermost last

}  // namespace

class TestLogSink : public LogSink {
 public:
  void on_record(const LogRecord& r) override {
    if (r.level < Level::Warn) return;
    {
      const std::lock_guard lock(g_mutex);
      for (auto it = g_active.rbegin(); it != g_active.rend(); ++it) {
        ExpectLog& e = **it;
        if (e.level_ == r.level && e.target_ == r.target &&
            r.message.find(e.contains_) != std::string::npos) {
          ++e.count_;
          return;
        }
      }
    }
    if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
      std::fprintf(stderr, "unexpected %s outside a test from %s: %s\n",
                   std::string(level_name(r.level)).c_str(), r.target.c_str(), r.message.c_str());
      return;
    }
    ADD_FAILURE() << "unexpected " << level_name(r.level) << " from " << r.target << ": "
                  << r.message;
  }
};

ExpectLog::ExpectLog(Level level, std::string target, std::string contains)
    : level_(level), target_(std::move(target)), contains_(std::move(contains)) {
  const std::lock_guard lock(g_mutex);
  g_active.push_back(this);
}

ExpectLog::~ExpectLog() {
  int seen;
  {
    const std::lock_guard lock(g_mutex);
    g_active.erase(std::find(g_active.begin(), g_active.end(), this));
    seen = count_;
  }
  EXPECT_GT(seen, 0) << "expected a " << level_name(level_) << " from " << target_
                     << " containing \"" << contains_ << "\"";
}

int ExpectLog::count() const {
  const std::lock_guard lock(g_mutex);
  return count_;
}

void install_test_log_check() {
  const LogInitOutcome outcome = init_process_logging(Level::Warn);
  if (outcome.kind() != LogInitOutcome::Kind::Owned) {
    std::fprintf(stderr, "test log check: logging not installed\n");
    std::abort();
  }
  // The handle lives as long as the process: the sink must see every test.
  static LogSinkHandle handle = add_log_sink(outcome.state(), std::make_shared<TestLogSink>());
}

struct CaptureLog::State {
  Level level;
  std::string prefix;
  mutable std::mutex mutex;
  std::vector<std::pair<Level, std::string>> records;
  LogSinkHandle handle;
};

namespace {
struct CaptureSink final : LogSink {
  std::weak_ptr<CaptureLog::State> state;
  void on_record(const LogRecord& r) override {
    auto s = state.lock();
    if (!s || r.level < s->level || r.target.rfind(s->prefix, 0) != 0) return;
    const std::lock_guard lock(s->mutex);
    s->records.emplace_back(r.level, r.message);
  }
};
}  // namespace

CaptureLog::CaptureLog(Level level, std::string target_prefix) : state_(std::make_shared<State>()) {
  state_->level = level;
  state_->prefix = std::move(target_prefix);
  ProcessLogState* log = log_global_state();
  if (log == nullptr) return;
  auto sink = std::make_shared<CaptureSink>();
  sink->state = state_;
  state_->handle = add_log_sink(*log, sink);
  EXPECT_TRUE(reload_log_base_level(*log, level));
}

CaptureLog::~CaptureLog() {
  if (ProcessLogState* log = log_global_state()) (void)reload_log_base_level(*log, Level::Warn);
}

std::vector<std::string> CaptureLog::messages(Level level) const {
  const std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  for (const auto& [l, m] : state_->records) {
    if (l == level) out.push_back(m);
  }
  return out;
}

}  // namespace kavel_log::testing
