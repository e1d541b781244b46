// Delivery of one accepted event: first to the live sinks, then to stderr.

#include <fmt/format.h>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include "kavel-log/log.h"
#include "kavel-log/pipeline.h"

namespace kavel_log {
namespace detail {
std::atomic<std::uint8_t> g_max_verbosity{0};
std::atomic<std::uint64_t> g_filter_generation{1};
}  // namespace detail

namespace {

std::atomic<Pipeline*> g_pipeline{nullptr};
std::atomic<bool> g_sink_failure_reported{false};
// Set while this thread is inside the sink fan-out: events a sink logs go to
// stderr only, so a sink never sees its own nested events.
thread_local bool t_in_fan_out = false;

struct EventMeta {
  Level level;
  std::string_view target;
  const char* file;
  std::uint32_t line;
};

bool filter_allows(const Pipeline& p, Level level, std::string_view target) {
  std::shared_lock lock(p.filter->mutex);
  return p.filter->filter.enabled(level, target);
}

void append_fields(std::string& out, std::initializer_list<Field> fields, const char* sep,
                   const char* eq) {
  bool first = true;
  for (const Field& f : fields) {
    if (!first) out += sep;
    first = false;
    out += f.name;
    out += eq;
    out += f.value;
  }
}

void fan_out(const Pipeline& p, const EventMeta& meta, std::string_view message,
             std::initializer_list<Field> fields) {
  if (t_in_fan_out) return;
  t_in_fan_out = true;
  struct Reset {
    ~Reset() { t_in_fan_out = false; }
  } reset;
  const std::vector<std::shared_ptr<LogSink>> sinks = p.sinks->snapshot();
  if (sinks.empty()) return;
  LogRecord record{meta.level,
                   std::string(meta.target),
                   meta.file ? fmt::format("event {}:{}", meta.file, meta.line) : "event",
                   std::string(message),
                   {},
                   std::string(meta.target),
                   meta.file ? std::optional<std::string>(meta.file) : std::nullopt,
                   meta.file ? std::optional<std::uint32_t>(meta.line) : std::nullopt,
                   std::chrono::system_clock::now()};
  append_fields(record.fields, fields, " ", " = ");
  for (const auto& sink : sinks) {
    try {
      sink->on_record(record);
    } catch (...) {
      if (!g_sink_failure_reported.exchange(true)) {
        std::fputs("kavel-log suppressed a panic from a LogSink callback\n", stderr);
      }
    }
  }
}

void write_line(const Pipeline& p, const EventMeta& meta, std::string_view message,
                std::initializer_list<Field> fields) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1'000'000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  static constexpr const char* kColours[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m",
                                             "\x1b[31m"};
  const bool c = p.colour;
  std::string line;
  line.reserve(96 + message.size());
  if (c) line += "\x1b[2m";
  fmt::format_to(std::back_inserter(line), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                 micros);
  if (c) line += "\x1b[0m";
  line += ' ';
  if (c) line += kColours[static_cast<int>(meta.level)];
  fmt::format_to(std::back_inserter(line), "{:>5}", level_name(meta.level));
  if (c) line += "\x1b[0m";
  line += ' ';
  if (c) line += "\x1b[2m";
  line += meta.target;
  line += ':';
  if (c) line += "\x1b[0m";
  line += ' ';
  line += message;
  if (fields.size() != 0) {
    if (!message.empty()) line += ' ';
    append_fields(line, fields, " ", "=");
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void deliver(const Pipeline& p, const EventMeta& meta, std::string_view message,
             std::initializer_list<Field> fields) {
  fan_out(p, meta, message, fields);
  write_line(p, meta, message, fields);
}

}  // namespace

void detail::publish_pipeline(Pipeline* pipeline) {
  g_pipeline.store(pipeline, std::memory_order_release);
}

void detail::filter_changed(LevelFilter max_level) {
  g_filter_generation.fetch_add(1, std::memory_order_acq_rel);
  g_max_verbosity.store(static_cast<std::uint8_t>(max_level), std::memory_order_relaxed);
}

bool Callsite::refresh(std::uint64_t generation) const {
  const Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  if (p == nullptr) return false;
  const bool on = filter_allows(*p, level, target);
  cache.store((generation << 2) | (on ? 2u : 1u), std::memory_order_relaxed);
  return on;
}

void detail::emit(const Callsite& site, std::string_view message,
                  std::initializer_list<Field> fields) {
  const Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  if (p == nullptr) return;
  deliver(*p, EventMeta{site.level, site.target, site.file, site.line}, message, fields);
}

bool enabled(Level level, std::string_view target) {
  if (verbosity(level) > detail::g_max_verbosity.load(std::memory_order_relaxed)) return false;
  const Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  return p != nullptr && filter_allows(*p, level, target);
}

void log(Level level, std::string_view target, std::string_view message,
         std::initializer_list<Field> fields) {
  if (!enabled(level, target)) return;
  deliver(*g_pipeline.load(std::memory_order_acquire), EventMeta{level, target, nullptr, 0},
          message, fields);
}

}  // namespace kavel_log
