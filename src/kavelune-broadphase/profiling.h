#pragma once
// Profiler hooks of the broad phase: spans and counters named by the search,
// recorded only while the process-wide switch BREVANT_PROFILER is on. Events go
// to one process-wide sink; with no sink installed they are dropped.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kavelune_broadphase {

struct ProfilerEvent {
  std::string name;
  double value = 0.0;  // milliseconds for spans, the count for counters
  bool is_span = false;
};

// The switch, read once from the environment; tests may force it.
bool profiler_on();
void set_profiler_on_for_tests(std::optional<bool> forced);

// Installs the process-wide sink (thread-safe; nullptr removes it).
void set_profiler_sink(std::function<void(ProfilerEvent)> sink);

void record_profiler_counter(const char* name, double value);

class ProfileSpan {
 public:
  explicit ProfileSpan(const char* name);
  ProfileSpan(const ProfileSpan&) = delete;
  ProfileSpan& operator=(const ProfileSpan&) = delete;
  // Records the elapsed time, in whole microseconds as milliseconds, once.
  void finish();
  ~ProfileSpan() { finish(); }

 private:
  const char* name_;
  std::optional<std::chrono::steady_clock::time_point> start_;
};

}  // namespace kavelune_broadphase
