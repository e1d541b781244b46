// The pool is created once per process, so every case that creates one runs
// in a fresh child process (a death test re-running this binary).

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <oneapi/tbb/task_group.h>

#include "brevant-parallel/thread_pool.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/testing/child_process.h"

using namespace brevant_parallel;

namespace {

class ThreadPool : public kavel_utils::testing::ChildProcessTest {};

std::string cpus_allowed(const std::string& status_path) {
  std::ifstream in(status_path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Cpus_allowed_list:", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", 18));
  }
  return "";
}

// Cpus_allowed_list of every thread of this process.
std::multiset<std::string> thread_cpu_lists() {
  std::multiset<std::string> out;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    out.insert(cpus_allowed(std::string("/proc/self/task/") + e->d_name + "/status"));
  }
  closedir(dir);
  return out;
}

// Holds every worker of the pool inside one job until all of them arrived,
// then returns the CPU lists of all threads of the process as seen from there.
std::multiset<std::string> cpu_lists_with_all_workers_busy(SharedPool& pool) {
  const std::size_t n = pool.num_threads();
  std::atomic<std::size_t> arrived{0};
  std::atomic<bool> release{false};
  std::multiset<std::string> seen;
  auto hold = [&] {
    arrived.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!release.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  };
  pool.run([&] {
    oneapi::tbb::task_group g;
    for (std::size_t i = 1; i < n; ++i) g.run(hold);
    arrived.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrived.load() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    seen = thread_cpu_lists();
    release = true;
    g.wait();
  });
  return seen;
}

}  // namespace

TEST_F(ThreadPool, ErrorsTexts) {
  using Kind = ThreadPoolInitError::Kind;
  EXPECT_EQ((ThreadPoolInitError{Kind::UnknownCoreId, 4096}).to_string(),
            "CPU core id 4096 is not available");
  EXPECT_EQ((ThreadPoolInitError{Kind::EmptyCoreIds}).to_string(),
            "CPU affinity core list is empty");
  EXPECT_EQ((ThreadPoolInitError{Kind::BuildPool, 0, "no threads"}).to_string(),
            "failed to initialize the shared thread pool: no threads");
  EXPECT_EQ((ThreadPoolInitError{Kind::AlreadyInitialized}).debug_name(), "AlreadyInitialized");
}

TEST_F(ThreadPool, FailedInitLeavesSlotEmptyAndSecondInitFails) {
  EXPECT_EXIT(([] {
                using Kind = ThreadPoolInitError::Kind;
                auto r = init_shared_thread_pool({std::size_t{4}, std::vector<std::size_t>{}});
                REQUIRE(!r && r.error().kind == Kind::EmptyCoreIds);
                r = init_shared_thread_pool({std::nullopt, std::vector<std::size_t>{0, 100000}});
                REQUIRE(!r && r.error().kind == Kind::UnknownCoreId && r.error().core_id == 100000);
                REQUIRE(init_shared_thread_pool({std::size_t{2}, std::vector<std::size_t>{0, 0}}));
                REQUIRE(shared_thread_pool().num_threads() == 2);
                r = init_shared_thread_pool({});
                REQUIRE(!r && r.error().kind == Kind::AlreadyInitialized);
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(([] {
                shared_thread_pool();  // any parallel use creates the default pool
                auto r = init_shared_thread_pool({std::size_t{2}, std::nullopt});
                REQUIRE(!r && r.error().kind == ThreadPoolInitError::Kind::AlreadyInitialized);
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ThreadPool, WorkersArePinnedOnlyInsideThePool) {
  EXPECT_EXIT(([] {
                const std::string process = cpus_allowed("/proc/self/status");
                REQUIRE(init_shared_thread_pool({std::size_t{3}, std::vector<std::size_t>{0}}));
                SharedPool& pool = shared_thread_pool();
                REQUIRE(pool.num_threads() == 3);
                auto lists = cpu_lists_with_all_workers_busy(pool);
                REQUIRE(lists.count("0") == 3);
                // The caller blocks outside the pool and keeps its own mask.
                REQUIRE(cpus_allowed("/proc/thread-self/status") == process);
                // Once the workers left the arena their masks are restored. Idle
                // workers linger in the arena for a while, longer on a loaded
                // machine, so wait for it rather than guess a delay.
                auto restored = [&] {
                  auto after = thread_cpu_lists();
                  return after.count(process) == after.size();
                };
                for (int i = 0; i < 200 && !restored(); ++i) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                REQUIRE(restored());
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ThreadPool, CountAloneLeavesWorkersUnpinned) {
  EXPECT_EXIT(([] {
                const std::string process = cpus_allowed("/proc/self/status");
                REQUIRE(init_shared_thread_pool({std::size_t{4}, std::nullopt}));
                auto lists = cpu_lists_with_all_workers_busy(shared_thread_pool());
                REQUIRE(lists.size() >= 5);
                REQUIRE(lists.count(process) == lists.size());
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ThreadPool, DefaultPoolPinsWorkerIToTheIthProcessor) {
  EXPECT_EXIT(([] {
                auto ids = available_core_ids();
                REQUIRE(ids && !ids->empty());
                SharedPool& pool = shared_thread_pool();
                REQUIRE(pool.num_threads() == ids->size());
                auto lists = cpu_lists_with_all_workers_busy(pool);
                for (std::size_t id : *ids) REQUIRE(lists.count(std::to_string(id)) == 1);
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ThreadPool, JobsRunInlineOnWorkersAndRethrowInTheCaller) {
  SharedPool& pool = shared_thread_pool();
  EXPECT_FALSE(pool.is_current_thread_worker());
  bool inner_inline = false;
  std::thread::id outer, inner;
  pool.run([&] {
    outer = std::this_thread::get_id();
    pool.run([&] {
      inner = std::this_thread::get_id();
      inner_inline = pool.is_current_thread_worker();
    });
  });
  EXPECT_TRUE(inner_inline);
  EXPECT_EQ(outer, inner);
  EXPECT_NE(outer, std::this_thread::get_id());
  EXPECT_THROW(pool.run([] { kavel_utils::fatal("broken in a job"); }), kavel_utils::Fatal);
}

TEST_F(ThreadPool, AvailableIdsAndBinding) {
  auto ids = available_core_ids();
  ASSERT_TRUE(ids && !ids->empty());
  EXPECT_TRUE(std::is_sorted(ids->begin(), ids->end()));
  EXPECT_FALSE(bind_current_thread_to_core(std::size_t{1} << 40));
  EXPECT_EXIT(([] {
                auto ids = available_core_ids();
                REQUIRE(bind_current_thread_to_core(ids->back()));
                REQUIRE(cpus_allowed("/proc/thread-self/status") == std::to_string(ids->back()));
                std::_Exit(0);
              })(),
              ::testing::ExitedWithCode(0), "^$");
}
