#include "kavel-log/sink.h"

#include <mutex>

namespace kavel_log {

LogSinkHandle& LogSinkHandle::operator=(LogSinkHandle&& o) noexcept {
  if (this != &o) {
    release();
    id_ = o.id_;
    registry_ = std::move(o.registry_);
    o.registry_.reset();
  }
  return *this;
}

void LogSinkHandle::release() {
  if (auto registry = registry_.lock()) registry->remove(id_);
  registry_.reset();
}

LogSinkHandle LogSinkRegistry::add(const std::shared_ptr<LogSinkRegistry>& registry,
                                   std::shared_ptr<LogSink> sink) {
  const std::uint64_t id = registry->next_id_.fetch_add(1);
  {
    std::unique_lock lock(registry->mutex_);
    registry->sinks_.emplace(id, std::move(sink));
  }
  return LogSinkHandle(id, registry);
}

void LogSinkRegistry::remove(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  sinks_.erase(id);
}

std::vector<std::shared_ptr<LogSink>> LogSinkRegistry::snapshot() const {
  std::shared_lock lock(mutex_);
  std::vector<std::shared_ptr<LogSink>> out;
  out.reserve(sinks_.size());
  for (const auto& [id, sink] : sinks_) out.push_back(sink);
  return out;
}

}  // namespace kavel_log
