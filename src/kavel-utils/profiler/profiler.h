#pragma once
// The built-in profiler: one process-wide switch and one bounded event queue.
//
// `BREVANT_PROFILER` is evaluated once per process, normally by the static
// initialiser of the extension module when it is loaded, which also writes
// the line "Brevant profiler initialized: enabled|disabled" to stderr. Code
// that asks earlier evaluates it on the spot under the same once-only guard.
// The switch never changes afterwards.
//
// With the switch off a `ProfileSpan` costs one flag test: no clock read, no
// allocation, no queue. With it on, timed sections and values become
// `ProfileEvent`s pushed into one queue (10,000 events unless the profiler
// window created it first with 1,000,000); a push into the full queue drops
// the oldest event, so memory stays bounded whether or not anyone pops.
//
// Threading: the switch and the queue are safe from any thread; push and pop
// take no lock. The step scope record is per thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kavel-utils/profiler/event_queue.h"

namespace kavel_utils::profiler {

using Clock = std::chrono::steady_clock;

struct ProfileEvent {
  std::string name;
  Clock::time_point timestamp;
  // Milliseconds (1 µs resolution) for a timed section, else the value.
  double value = 0.0;
};

using ProfileEventQueue = DisplacingQueue<ProfileEvent>;

inline constexpr std::size_t kDefaultEventQueueCapacity = 10'000;

// Evaluates `BREVANT_PROFILER` and writes the start-up line(s). Runs at most
// once per process; later calls do nothing.
void read_profiler_switch();

// Called by the module's static initialiser right after read_profiler_switch,
// so that later readers skip the once-only guard.
void mark_profiler_module_loaded();

namespace detail {
extern std::atomic<bool> g_module_loaded;
extern std::atomic<bool> g_switch;
bool profiler_enabled_slow();
}  // namespace detail

inline bool profiler_enabled() {
  if (detail::g_module_loaded.load(std::memory_order_relaxed)) {
    return detail::g_switch.load(std::memory_order_relaxed);
  }
  return detail::profiler_enabled_slow();
}

// The switch value for one setting of the variable (nullptr: unset) and the
// text the evaluation writes to stderr.
bool evaluate_profiler_switch(const char* value, std::string& stderr_text);

// The process-wide queue, created with 10,000 slots on first use.
ProfileEventQueue& profiler_event_queue();
// The process-wide queue, created with `capacity` slots if it does not exist
// yet (otherwise the argument is ignored). Creating it with 0 is fatal.
ProfileEventQueue& profiler_event_queue_with(std::size_t capacity);

// Span value of an elapsed time: whole microseconds / 1000, in milliseconds.
double elapsed_to_ms(Clock::duration elapsed);

// A timed section, recorded when its scope ends (also during unwinding).
// `name` must outlive the span (recording sites pass literals).
class ProfileSpan {
 public:
  static ProfileSpan start(std::string_view name) { return ProfileSpan(name, profiler_enabled()); }
  ProfileSpan(const ProfileSpan&) = delete;
  ProfileSpan& operator=(const ProfileSpan&) = delete;
  ~ProfileSpan() {
    if (started_) finish();
  }

 private:
  ProfileSpan(std::string_view name, bool on) : name_(name), started_(on) {
    if (on) start_ = Clock::now();
  }
  void finish() noexcept;

  std::string_view name_;
  bool started_;
  Clock::time_point start_{};
};

// Records a value event when the switch is on.
void record_profile_value(std::string_view name, double value);

// Per-thread record that the per-world step opens around its stage graph.
struct StepScopeRecord {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::string> entries;
  std::size_t current = kNone;
  bool recording = false;
};

StepScopeRecord& step_scope_slot();

// Opens the calling thread's step scope (flag set, entries cleared keeping
// their capacity, no current entry) and clears the flag when it ends.
class StepScope {
 public:
  StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;
  ~StepScope();
};

namespace testing_hooks {
// Forces the switch (tests only; the real switch is fixed per process).
void force_profiler_switch(bool on);
// True once the queue exists.
bool event_queue_created();
}  // namespace testing_hooks

}  // namespace kavel_utils::profiler
