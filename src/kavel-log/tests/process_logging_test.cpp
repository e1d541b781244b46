// Installation is once per process, so every case runs in a fresh child
// process (a death test re-running this binary) and reports through its exit
// code and stderr.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "kavel-log/log.h"
#include "kavel-log/process_logging.h"
#include "kavel-utils/testing/child_process.h"

using namespace kavel_log;

namespace {

class ProcessLogging : public kavel_utils::testing::ChildProcessTest {};

struct CollectingSink : LogSink {
  std::mutex m;
  std::vector<std::string> messages;
  void on_record(const LogRecord& r) override {
    std::lock_guard lock(m);
    messages.push_back(r.message);
  }
};

struct ThrowingSink : LogSink {
  void on_record(const LogRecord&) override { throw std::runtime_error("sink broke"); }
};

// Logs from inside on_record: its own nested event must not come back.
struct NestingSink : CollectingSink {
  void on_record(const LogRecord& r) override {
    CollectingSink::on_record(r);
    KAVEL_WARN("test::nested", "nested from sink");
  }
};

}  // namespace

TEST_F(ProcessLogging, InvalidEnvTailWarnsOnceAndIsIgnored) {
  EXPECT_EXIT(([] {
                setenv("KAVELUNE_LOG", "a=info,b=notalevel,c=debug", 1);
                auto o = init_process_logging(Level::Info);
                REQUIRE(o.kind() == LogInitOutcome::Kind::Owned);
                REQUIRE(o.state().env_directives.empty());
                REQUIRE(!enabled(Level::Debug, "c"));
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0),
              "^kavel-log ignored invalid KAVELUNE_LOG directives: error parsing level filter: "
              "[^\n]*\n$");
}

TEST_F(ProcessLogging, ReinitChangesOnlyTheBaseLevel) {
  EXPECT_EXIT(([] {
                setenv("KAVELUNE_LOG", "quiet=error", 1);
                REQUIRE(init_process_logging(Level::Info).kind() == LogInitOutcome::Kind::Owned);
                REQUIRE(!enabled(Level::Debug, "x") && enabled(Level::Info, "x"));
                setenv("KAVELUNE_LOG", "x=trace", 1);  // read once: no effect any more
                auto o = init_process_logging(Level::Debug);
                REQUIRE(o.kind() == LogInitOutcome::Kind::Owned);
                REQUIRE(o.state().base_level.load() == Level::Debug);
                REQUIRE(enabled(Level::Debug, "x") && !enabled(Level::Trace, "x"));
                REQUIRE(!enabled(Level::Warn, "quiet"));
                REQUIRE(log_global_state() == &o.state());
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ProcessLogging, BareEnvLevelReplacesBase) {
  EXPECT_EXIT(([] {
                setenv("KAVELUNE_LOG", "warn", 1);
                REQUIRE(init_process_logging(Level::Trace).kind() == LogInitOutcome::Kind::Owned);
                REQUIRE(!enabled(Level::Info, "x") && enabled(Level::Warn, "x"));
                KAVEL_INFO("x", "hidden");
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ProcessLogging, LineWriterWithoutColour) {
  EXPECT_EXIT(([] {
                unsetenv("KAVELUNE_LOG");
                setenv("NO_COLOR", "1", 1);
                init_process_logging(Level::Info);
                KAVEL_LOG_FIELDS(Level::Warn, "kavelune::demo", "pool ready", field("workers", 3),
                                 field("name", "main"));
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0),
              "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{6}Z  WARN kavelune::demo: pool ready "
              "workers=3 name=main\n$");
}

TEST_F(ProcessLogging, SinksSeeRecordsButNotTheirOwnNestedEvents) {
  EXPECT_EXIT(([] {
                setenv("NO_COLOR", "1", 1);
                auto o = init_process_logging(Level::Info);
                auto nesting = std::make_shared<NestingSink>();
                auto plain = std::make_shared<CollectingSink>();
                LogSinkHandle h1 = add_log_sink(o.state(), nesting);
                LogSinkHandle h2 = add_log_sink(o.state(), plain);
                KAVEL_INFO("test::main", "first");
                std::thread([] { KAVEL_INFO("test::other", "from thread"); }).join();
                REQUIRE((nesting->messages == std::vector<std::string>{"first", "from thread"}));
                // The nested events reach stderr but no sink, not even the other one.
                REQUIRE((plain->messages == std::vector<std::string>{"first", "from thread"}));
                { LogSinkHandle dropped = std::move(h2); }
                KAVEL_INFO("test::main", "after drop");
                REQUIRE(plain->messages.size() == 2);
                REQUIRE(nesting->messages.size() == 3);
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "nested from sink");
}

TEST_F(ProcessLogging, FailingSinksWarnOnceAndOthersStillReceive) {
  EXPECT_EXIT(([] {
                setenv("KAVELUNE_LOG", "off", 1);  // keep stderr for the warning only
                setenv("NO_COLOR", "1", 1);
                auto o = init_process_logging(Level::Info);
                auto a = add_log_sink(o.state(), std::make_shared<ThrowingSink>());
                auto good = std::make_shared<CollectingSink>();
                auto b = add_log_sink(o.state(), good);
                auto c = add_log_sink(o.state(), std::make_shared<ThrowingSink>());
                for (int i = 0; i < 5; ++i) log(Level::Error, "test", "boom");
                REQUIRE(good->messages.empty());  // filtered out entirely: nothing delivered
                REQUIRE(reload_log_base_level(o.state(), Level::Info).has_value());
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(([] {
                unsetenv("KAVELUNE_LOG");
                setenv("NO_COLOR", "1", 1);
                auto o = init_process_logging(Level::Error);
                auto a = add_log_sink(o.state(), std::make_shared<ThrowingSink>());
                auto good = std::make_shared<CollectingSink>();
                auto b = add_log_sink(o.state(), good);
                auto c = add_log_sink(o.state(), std::make_shared<ThrowingSink>());
                for (int i = 0; i < 5; ++i) log(Level::Error, "test", "boom");
                REQUIRE(good->messages.size() == 5);
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0),
              "^kavel-log suppressed a panic from a LogSink callback\n(.*ERROR test: boom\n){5}$");
}

TEST_F(ProcessLogging, DroppingAHandleAfterItsRegistryIsGoneDoesNothing) {
  auto registry = std::make_shared<LogSinkRegistry>();
  LogSinkHandle first = LogSinkRegistry::add(registry, std::make_shared<CollectingSink>());
  LogSinkHandle second = LogSinkRegistry::add(registry, std::make_shared<CollectingSink>());
  EXPECT_EQ(first.id() + 1, second.id());
  registry.reset();
  { LogSinkHandle gone = std::move(first); }
  SUCCEED();
}

TEST_F(ProcessLogging, HostOwnedLoggingIsReportedEveryTime) {
  EXPECT_EXIT(([] {
                REQUIRE(claim_process_logging_for_host(ExternalLogOwner::Logger));
                for (Level l : {Level::Info, Level::Debug}) {
                  auto o = init_process_logging(l);
                  REQUIRE(o.kind() == LogInitOutcome::Kind::ExternallyOwned);
                  REQUIRE(o.owner() == ExternalLogOwner::Logger);
                }
                REQUIRE(log_global_state() == nullptr);
                REQUIRE(!claim_process_logging_for_host(ExternalLogOwner::Subscriber));
                KAVEL_ERROR("x", "goes nowhere");
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(([] {
                REQUIRE(init_process_logging(Level::Info).kind() == LogInitOutcome::Kind::Owned);
                REQUIRE(kavel_log_claim_process_logging(1) == 0);  // too late for the host
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
}
