#include "kavelune-core/model/model_uid.h"

#include <atomic>

namespace kavelune_core::model {

namespace {
std::atomic<std::uint64_t> g_model_uid_counter{1};
}

std::uint64_t next_model_uid() {
  return g_model_uid_counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kavelune_core::model
