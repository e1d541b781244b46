#include "kavelune-broadphase/profiling.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace kavelune_broadphase {

namespace {
std::atomic<int> g_forced{-1};
std::mutex g_sink_mutex;
std::shared_ptr<std::function<void(ProfilerEvent)>> g_sink;

void emit(ProfilerEvent e) {
  std::shared_ptr<std::function<void(ProfilerEvent)>> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink) (*sink)(std::move(e));
}
}  // namespace

bool profiler_on() {
  const int forced = g_forced.load(std::memory_order_relaxed);
  if (forced >= 0) return forced == 1;
  static const bool from_env = std::getenv("BREVANT_PROFILER") != nullptr;
  return from_env;
}

void set_profiler_on_for_tests(std::optional<bool> forced) {
  g_forced.store(forced ? int(*forced) : -1, std::memory_order_relaxed);
}

void set_profiler_sink(std::function<void(ProfilerEvent)> sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = sink ? std::make_shared<std::function<void(ProfilerEvent)>>(std::move(sink)) : nullptr;
}

void record_profiler_counter(const char* name, double value) {
  if (!profiler_on()) return;
  emit(ProfilerEvent{name, value, false});
}

ProfileSpan::ProfileSpan(const char* name) : name_(name) {
  if (profiler_on()) start_ = std::chrono::steady_clock::now();
}

void ProfileSpan::finish() {
  if (!start_) return;
  const auto start = *start_;
  start_.reset();
  if (!profiler_on()) return;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  emit(ProfilerEvent{name_, double(us) / 1000.0, true});
}

}  // namespace kavelune_broadphase
