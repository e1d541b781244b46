#pragma once
// Internal: the installed pipeline (filter slot, sinks, line writer).

#include <memory>
#include <shared_mutex>

#include "kavel-log/directive.h"
#include "kavel-log/sink.h"

namespace kavel_log {

// The reload handle's target: the filter the pipeline reads under the read
// lock and a reload replaces under the write lock.
struct FilterSlot {
  std::shared_mutex mutex;
  LogFilter filter;
};

struct Pipeline {
  std::shared_ptr<FilterSlot> filter;
  std::shared_ptr<LogSinkRegistry> sinks;
  bool colour;
};

namespace detail {
void publish_pipeline(Pipeline* pipeline);
// After a filter swap: invalidates call-site caches and sets the quick
// pre-check to the most verbose level the new filter allows.
void filter_changed(LevelFilter max_level);
}  // namespace detail

}  // namespace kavel_log
