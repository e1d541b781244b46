#include "kavel-utils/profiler/profiler.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kavel-utils/utf8.h"

namespace kavel_utils::profiler {
namespace detail {
std::atomic<bool> g_module_loaded{false};
std::atomic<bool> g_switch{false};
}  // namespace detail

namespace {
std::once_flag g_switch_once;
std::once_flag g_queue_once;
std::atomic<ProfileEventQueue*> g_queue{nullptr};
}  // namespace

bool evaluate_profiler_switch(const char* value, std::string& stderr_text) {
  bool on = false;
  if (value != nullptr && is_valid_utf8(value)) {
    // The accepted words are ASCII, and no non-ASCII character lower-cases
    // to their letters, so ASCII lower-casing decides the same way as full
    // Unicode lower-casing would.
    std::string lower(value);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") {
      on = true;
    } else if (lower == "0" || lower == "false" || lower == "no" || lower == "off") {
      on = false;
    } else {
      stderr_text += "Warning: Invalid BREVANT_PROFILER value '";
      stderr_text += value;
      stderr_text +=
          "'. Expected: true/false, 1/0, yes/no, on/off. Profiler disabled by default.\n";
    }
  }
  stderr_text +=
      on ? "Brevant profiler initialized: enabled\n" : "Brevant profiler initialized: disabled\n";
  return on;
}

void read_profiler_switch() {
  std::call_once(g_switch_once, [] {
    std::string text;
    const bool on = evaluate_profiler_switch(std::getenv("BREVANT_PROFILER"), text);
    detail::g_switch.store(on, std::memory_order_relaxed);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });
}

void mark_profiler_module_loaded() {
  detail::g_module_loaded.store(true, std::memory_order_release);
}

bool detail::profiler_enabled_slow() {
  read_profiler_switch();
  return g_switch.load(std::memory_order_relaxed);
}

ProfileEventQueue& profiler_event_queue_with(std::size_t capacity) {
  std::call_once(g_queue_once, [capacity] {
    // Lives until the process ends: producers on any thread may still push
    // while static destructors run.
    g_queue.store(new ProfileEventQueue(capacity), std::memory_order_release);
  });
  return *g_queue.load(std::memory_order_acquire);
}

ProfileEventQueue& profiler_event_queue() {
  if (ProfileEventQueue* q = g_queue.load(std::memory_order_acquire)) return *q;
  return profiler_event_queue_with(kDefaultEventQueueCapacity);
}

double elapsed_to_ms(Clock::duration elapsed) {
  if (elapsed < Clock::duration::zero()) elapsed = Clock::duration::zero();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  return static_cast<double>(micros) / 1000.0;
}

void ProfileSpan::finish() noexcept {
  if (!profiler_enabled()) return;
  ProfileEventQueue& queue = profiler_event_queue();
  const double ms = elapsed_to_ms(Clock::now() - start_);
  try {
    ProfileEvent ev{std::string(name_), Clock::now(), ms};
    queue.push(std::move(ev));
  } catch (...) {
    // Out of memory for the name: losing one profiler event is harmless and
    // a destructor must not throw.
  }
}

void record_profile_value(std::string_view name, double value) {
  if (!profiler_enabled()) return;
  profiler_event_queue().push(ProfileEvent{std::string(name), Clock::now(), value});
}

StepScopeRecord& step_scope_slot() {
  thread_local StepScopeRecord record;
  return record;
}

StepScope::StepScope() {
  StepScopeRecord& r = step_scope_slot();
  r.recording = true;
  r.entries.clear();
  r.current = StepScopeRecord::kNone;
}

StepScope::~StepScope() {
  step_scope_slot().recording = false;
}

namespace testing_hooks {
void force_profiler_switch(bool on) {
  read_profiler_switch();
  detail::g_switch.store(on, std::memory_order_relaxed);
  detail::g_module_loaded.store(true, std::memory_order_release);
}
bool event_queue_created() {
  return g_queue.load(std::memory_order_acquire) != nullptr;
}
}  // namespace testing_hooks

}  // namespace kavel_utils::profiler
