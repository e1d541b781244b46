#pragma once
// Live log consumers. A sink sees every event the filter lets through, as a
// `LogRecord` built once per event and shared by all sinks.
//
// Sinks are called without any lock held, possibly from several logging
// threads at once, so a sink may log, register or drop sinks itself. Events
// a sink logs from inside `on_record` reach only the stderr writer, never the
// sinks again. A sink that throws is contained; the first such failure in the
// process writes one warning line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kavel-log/level.h"

namespace kavel_log {

struct LogRecord {
  Level level;
  std::string target;
  std::string name;     // call-site name, "event <file>:<line>"
  std::string message;  // the formatted message, empty when there is none
  std::string fields;   // "name = value" pairs in debug form, joined by spaces
  std::optional<std::string> module_path;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::chrono::system_clock::time_point timestamp;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void on_record(const LogRecord& record) = 0;
};

class LogSinkRegistry;

// Removes its sink when dropped, if the registry still exists.
class LogSinkHandle {
 public:
  LogSinkHandle() = default;
  LogSinkHandle(std::uint64_t id, std::weak_ptr<LogSinkRegistry> registry)
      : id_(id), registry_(std::move(registry)) {}
  LogSinkHandle(LogSinkHandle&& o) noexcept : id_(o.id_), registry_(std::move(o.registry_)) {
    o.registry_.reset();
  }
  LogSinkHandle& operator=(LogSinkHandle&& o) noexcept;
  LogSinkHandle(const LogSinkHandle&) = delete;
  LogSinkHandle& operator=(const LogSinkHandle&) = delete;
  ~LogSinkHandle() { release(); }

  std::uint64_t id() const { return id_; }

 private:
  void release();
  std::uint64_t id_ = 0;
  std::weak_ptr<LogSinkRegistry> registry_;
};

class LogSinkRegistry {
 public:
  // Ids start at 0 and are never reused.
  static LogSinkHandle add(const std::shared_ptr<LogSinkRegistry>& registry,
                           std::shared_ptr<LogSink> sink);
  void remove(std::uint64_t id);
  // Shared references to every registered sink, taken under the read lock.
  std::vector<std::shared_ptr<LogSink>> snapshot() const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<LogSink>> sinks_;
  std::atomic<std::uint64_t> next_id_{0};
};

}  // namespace kavel_log
