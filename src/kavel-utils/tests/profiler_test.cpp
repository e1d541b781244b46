#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kavel-utils/profiler/profiler.h"

using namespace kavel_utils;
using namespace kavel_utils::profiler;

TEST(Profiler, SwitchValues) {
  const std::string warn_prefix = "Warning: Invalid BREVANT_PROFILER value '";
  const std::string warn_suffix =
      "'. Expected: true/false, 1/0, yes/no, on/off. Profiler disabled by default.\n";
  struct Case {
    const char* value;
    bool on;
    bool warns;
  };
  const Case cases[] = {
      {nullptr, false, false}, {"TRUE", true, false},  {"Yes", true, false},
      {"ON", true, false},     {"1", true, false},     {"False", false, false},
      {"NO", false, false},    {"Off", false, false},  {"0", false, false},
      {" true", false, true},  {"2", false, true},     {"enable", false, true},
      {"", false, true},       {"\xff", false, false},  // not valid text: silently off
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(evaluate_profiler_switch(c.value, text), c.on) << (c.value ? c.value : "unset");
    std::string want = c.warns ? warn_prefix + c.value + warn_suffix : "";
    want += c.on ? "Brevant profiler initialized: enabled\n"
                 : "Brevant profiler initialized: disabled\n";
    EXPECT_EQ(text, want);
  }
}

TEST(Profiler, SpanValueHasMicrosecondResolution) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(elapsed_to_ms(nanoseconds(999)), 0.0);
  EXPECT_EQ(elapsed_to_ms(nanoseconds(1'500'000)), 1.5);
  EXPECT_EQ(elapsed_to_ms(nanoseconds(1'502'300)), 1.502);
  EXPECT_EQ(elapsed_to_ms(nanoseconds(-5)), 0.0);
}

TEST(EventQueue, FullQueueDisplacesOldest) {
  DisplacingQueue<int> q(10'000);
  for (int i = 1; i <= 10'000; ++i) EXPECT_FALSE(q.push(i));
  EXPECT_EQ(q.push(10'001), std::optional<int>(1));
  for (int want = 2; want <= 10'001; ++want) ASSERT_EQ(q.try_pop(), std::optional<int>(want));
  EXPECT_FALSE(q.try_pop());

  DisplacingQueue<std::string> one(1);
  EXPECT_FALSE(one.push("a"));
  EXPECT_EQ(one.push("b"), std::optional<std::string>("a"));
  EXPECT_EQ(one.try_pop(), std::optional<std::string>("b"));
  EXPECT_FALSE(one.try_pop());
}

namespace {
std::atomic<long> g_live_destroyed{0};
// Counts destructions of values that were never moved from.
struct Tracked {
  int producer = 0, index = 0;
  bool live = true;
  Tracked(int p, int i) : producer(p), index(i) {}
  Tracked(Tracked&& o) noexcept : producer(o.producer), index(o.index), live(o.live) {
    o.live = false;
  }
  Tracked& operator=(Tracked&& o) noexcept {
    if (live) g_live_destroyed.fetch_add(1);
    producer = o.producer, index = o.index, live = o.live;
    o.live = false;
    return *this;
  }
  ~Tracked() {
    if (live) g_live_destroyed.fetch_add(1);
  }
};
}  // namespace

// Producers and consumers hammer a small queue: every value is popped or
// dropped exactly once (no duplicate, no leak), each producer's values come
// out in order, and the queue never holds more than its capacity.
TEST(EventQueue, ConcurrentPushPopKeepsEveryValueOnce) {
  constexpr int kProducers = 4, kPerProducer = 20'000;
  constexpr std::size_t kCapacity = 64;
  std::vector<Tracked> popped;
  {
    DisplacingQueue<Tracked> q(kCapacity);
    std::atomic<int> done{0};
    std::atomic<bool> over_capacity{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) {
          q.push(Tracked(p, i));
          if (q.size() > kCapacity) over_capacity = true;
        }
        done.fetch_add(1);
      });
    }
    std::thread consumer([&] {
      while (done.load() < kProducers) {
        if (auto v = q.try_pop()) popped.push_back(std::move(*v));
      }
    });
    for (auto& t : threads) t.join();
    consumer.join();
    while (auto v = q.try_pop()) popped.push_back(std::move(*v));
    EXPECT_FALSE(over_capacity.load());
  }
  EXPECT_EQ(g_live_destroyed.load() + static_cast<long>(popped.size()),
            long{kProducers} * kPerProducer);
  std::vector<int> last(kProducers, -1);
  for (const Tracked& t : popped) {
    EXPECT_GT(t.index, last[t.producer]);
    last[t.producer] = t.index;
  }
}

TEST(Profiler, QueueCapacityAndSpans) {
  // Off: neither spans nor values create the queue.
  testing_hooks::force_profiler_switch(false);
  { auto span = ProfileSpan::start("sim_step"); }
  record_profile_value("grid_pairs", 3);
  EXPECT_FALSE(testing_hooks::event_queue_created());

  // On: a span left by an exception still records; values are recorded.
  testing_hooks::force_profiler_switch(true);
  try {
    auto span = ProfileSpan::start("sim_step");
    throw std::runtime_error("failed step");
  } catch (const std::runtime_error&) {
  }
  record_profile_value("broad_phase_pairs", 7);
  ProfileEventQueue& q = profiler_event_queue_with(1'000'000);
  EXPECT_EQ(q.capacity(), kDefaultEventQueueCapacity);  // first use fixed it
  // Once the queue exists a zero capacity is ignored, not refused.
  EXPECT_EQ(&profiler_event_queue_with(0), &q);
  auto a = q.try_pop();
  auto b = q.try_pop();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, "sim_step");
  EXPECT_GE(a->value, 0.0);
  EXPECT_EQ(b->name, "broad_phase_pairs");
  EXPECT_EQ(b->value, 7.0);
  EXPECT_LE(a->timestamp, b->timestamp);
  testing_hooks::force_profiler_switch(false);
}

TEST(Profiler, StepScopeKeepsCapacity) {
  StepScopeRecord& r = step_scope_slot();
  r.entries.assign(100, "stage");
  r.current = 3;
  try {
    StepScope scope;
    EXPECT_TRUE(r.recording);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_GE(r.entries.capacity(), 100u);
    EXPECT_EQ(r.current, StepScopeRecord::kNone);
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(r.recording);
}
