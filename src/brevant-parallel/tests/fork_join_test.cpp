#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "brevant-parallel/fork_join.h"

using namespace brevant_parallel;

namespace {
using Parts = std::vector<std::pair<std::size_t, std::size_t>>;

Parts parts_of(std::size_t count, std::size_t budget) {
  std::mutex m;
  Parts parts;
  auto part = [&](std::size_t b, std::size_t e) {
    std::lock_guard lock(m);
    parts.emplace_back(b, e);
  };
  EXPECT_FALSE(split_parts(0, count, budget, part));
  std::sort(parts.begin(), parts.end());
  return parts;
}
}  // namespace

TEST(ForkJoin, SplitIsDeterministicHalving) {
  // 10 worlds on 8 workers: first split at 5 (h = 4); on 3 workers at 3 with
  // budgets 1 and 2, the second half split again at 3 + 7 * 1 / 2.
  EXPECT_EQ(parts_of(10, 3), (Parts{{0, 3}, {3, 6}, {6, 10}}));
  EXPECT_EQ(parts_of(10, 8),
            (Parts{{0, 1}, {1, 2}, {2, 3}, {3, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 10}}));
  EXPECT_EQ(parts_of(2, 3), (Parts{{0, 1}, {1, 2}}));  // first split at 0: an empty part
  EXPECT_EQ(parts_of(5, 1), (Parts{{0, 5}}));
  EXPECT_EQ(parts_of(1, 16), (Parts{{0, 1}}));
  EXPECT_TRUE(parts_of(0, 4).empty());
}

TEST(ForkJoin, EveryPartRunsAndTheFirstErrorInSelectionOrderIsThrown) {
  SharedPool& pool = shared_thread_pool();
  const std::size_t n = 64;
  std::vector<int> done(n, 0);
  try {
    for_each_part(pool, n, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) {
        if (i == 50 || i == 20) throw std::runtime_error("world " + std::to_string(i));
        done[i] = 1;
      }
    });
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "world 20");
  }
  // Only the failing parts stopped early: the last world is stepped.
  EXPECT_EQ(done[n - 1], 1);
  EXPECT_EQ(done[0], 1);
  EXPECT_EQ(done[20], 0);
}

// A worker that stalls (preempted, woken late) must hold back only a small
// share of a selection. On a pool of two workers, the first part to start
// waits until the other worker has stepped three quarters of the selection:
// with one part per worker it could reach only half.
TEST(ForkJoin, TheOtherWorkerTakesOverTheStalledWorkersShare) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(([] {
                if (!init_shared_thread_pool({std::size_t{2}, std::nullopt})) std::_Exit(3);
                const std::size_t n = 256;
                std::atomic<std::size_t> done{0};
                std::atomic<bool> stalled{false};
                bool reached = false;
                for_each_part(shared_thread_pool(), n, [&](std::size_t b, std::size_t e) {
                  if (!stalled.exchange(true)) {
                    const auto deadline =
                        std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (done.load() < n * 3 / 4 && std::chrono::steady_clock::now() < deadline)
                      std::this_thread::yield();
                    reached = done.load() >= n * 3 / 4;
                  }
                  done.fetch_add(e - b);
                });
                std::_Exit(reached && done.load() == n ? 0 : 2);
              })(),
              ::testing::ExitedWithCode(0), "");
}

TEST(ForkJoin, ResultsDoNotDependOnTheBudget) {
  std::vector<double> reference;
  for (std::size_t budget : {1u, 2u, 3u, 7u, 16u}) {
    std::vector<double> out(100);
    auto part = [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) {
        double x = 0.1 * static_cast<double>(i);
        for (int k = 0; k < 100; ++k) x = x * 0.999 + 0.001 * k;
        out[i] = x;
      }
    };
    EXPECT_FALSE(split_parts(0, out.size(), budget, part));
    if (reference.empty()) reference = out;
    EXPECT_EQ(out, reference) << budget;
  }
}

TEST(ForkJoin, PairRunsBothHalvesAndReturnsTheFirstError) {
  bool left = false, right = false;
  std::exception_ptr error;
  shared_thread_pool().run([&] {
    error = join_pair(
        [&] {
          left = true;
          throw std::runtime_error("left");
        },
        [&] {
          right = true;
          throw std::runtime_error("right");
        });
  });
  EXPECT_TRUE(left && right);
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "left");
  }
  EXPECT_FALSE(join_pair([] {}, [] {}));
}
