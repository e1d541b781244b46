#pragma once
// kavel-log: the one process-wide logging pipeline.
//
// Every event has a level, a target (a "::"-separated module path such as
// "brevant_parallel::thread_pool"), a message and optional named fields. The
// pipeline, installed once per process by `init_process_logging`, is:
//   filter (per-target directives, behind a reload handle)
//   -> live sinks (LogSink, registered with add_log_sink)
//   -> one stderr line per event (timestamp, level, target; colour unless
//      NO_COLOR is set to a non-empty text).
// Before installation, and when a host owns logging, events go nowhere.
//
// Cost: a filtered-out event costs one atomic load (the most verbose level
// any directive allows) and, past that, one cached per-call-site check that
// is recomputed only after the filter was reloaded. Message formatting and
// field values are evaluated only for events that pass.
//
// Use the macros:
//   KAVEL_WARN("brevant_parallel::thread_pool", "could not bind worker {} to CPU core {}", i, c);
//   KAVEL_LOG_FIELDS(kavel_log::Level::Info, "kavelune::step", "stepped",
//                    kavel_log::field("worlds", n), kavel_log::field("ms", t));
// or `kavel_log::log(level, target, message)` where the target is only known
// at run time (no call-site cache).
//
// Threading: logging is safe from any thread. Sinks are called without locks.

#include <fmt/format.h>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kavel-log/level.h"
#include "kavel-utils/text.h"

namespace kavel_log {

// A named event field; `value` is already in its debug text form.
struct Field {
  std::string_view name;
  std::string value;
};

template <class T>
Field field(std::string_view name, const T& value) {
  Field f{name, {}};
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    f.value = std::string(std::string_view(value));  // text fields print as they are
  } else {
    kavel_utils::append_debug(f.value, value);
  }
  return f;
}

namespace detail {
// Most verbose verbosity any installed directive allows (0 = nothing).
extern std::atomic<std::uint8_t> g_max_verbosity;
// Bumped at every filter reload; call-site caches compare against it.
extern std::atomic<std::uint64_t> g_filter_generation;
}  // namespace detail

// One logging statement. Its cache holds (generation << 2) | state, where
// state 1 means disabled and 2 enabled under that filter generation.
struct Callsite {
  Level level;
  const char* target;
  const char* file;
  std::uint32_t line;
  mutable std::atomic<std::uint64_t> cache{0};

  bool enabled() const {
    if (verbosity(level) > detail::g_max_verbosity.load(std::memory_order_relaxed)) return false;
    const std::uint64_t generation = detail::g_filter_generation.load(std::memory_order_acquire);
    const std::uint64_t c = cache.load(std::memory_order_relaxed);
    if ((c >> 2) == generation && (c & 3) != 0) return (c & 3) == 2;
    return refresh(generation);
  }

 private:
  bool refresh(std::uint64_t generation) const;
};

namespace detail {
void emit(const Callsite& site, std::string_view message, std::initializer_list<Field> fields = {});
}

// Whether an event of this level and target would pass the filter now.
bool enabled(Level level, std::string_view target);

// Logs one event with a target known only at run time.
void log(Level level, std::string_view target, std::string_view message,
         std::initializer_list<Field> fields = {});

}  // namespace kavel_log

#define KAVEL_LOG(level, target, ...)                                                          \
  do {                                                                                         \
    static const ::kavel_log::Callsite kavel_log_site_{(level), (target), __FILE__, __LINE__}; \
    if (kavel_log_site_.enabled()) {                                                           \
      ::kavel_log::detail::emit(kavel_log_site_, ::fmt::format(__VA_ARGS__));                  \
    }                                                                                          \
  } while (false)

// A fixed message and named fields (each `kavel_log::field(name, value)`).
#define KAVEL_LOG_FIELDS(level, target, message, ...)                                          \
  do {                                                                                         \
    static const ::kavel_log::Callsite kavel_log_site_{(level), (target), __FILE__, __LINE__}; \
    if (kavel_log_site_.enabled()) {                                                           \
      ::kavel_log::detail::emit(kavel_log_site_, (message), {__VA_ARGS__});                    \
    }                                                                                          \
  } while (false)

#define KAVEL_TRACE(target, ...) KAVEL_LOG(::kavel_log::Level::Trace, target, __VA_ARGS__)
#define KAVEL_DEBUG(target, ...) KAVEL_LOG(::kavel_log::Level::Debug, target, __VA_ARGS__)
#define KAVEL_INFO(target, ...) KAVEL_LOG(::kavel_log::Level::Info, target, __VA_ARGS__)
#define KAVEL_WARN(target, ...) KAVEL_LOG(::kavel_log::Level::Warn, target, __VA_ARGS__)
#define KAVEL_ERROR(target, ...) KAVEL_LOG(::kavel_log::Level::Error, target, __VA_ARGS__)
