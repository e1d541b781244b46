#include "kavel-log/process_logging.h"

#include <cstdlib>
#include <shared_mutex>

#include "kavel-log/pipeline.h"
#include "kavel-utils/enum_names.h"

namespace kavel_log {
namespace {

// Who owns logging in this process: 0 nobody yet, 1 a host's logger, 2 a
// host's subscriber, 3 this library.
std::atomic<int> g_owner{0};
constexpr int kOwnedByUs = 3;

std::atomic<ProcessLogState*> g_state{nullptr};

LogInitOutcome install_process_logging(Level base) {
  std::vector<Directive> env = read_env_log_directives();
  auto filter = build_log_filter(env, base);
  if (!filter) return LogInitOutcome::failed(filter.error());

  auto slot = std::make_shared<FilterSlot>();
  slot->filter = std::move(*filter);
  auto registry = std::make_shared<LogSinkRegistry>();
  const char* no_color = std::getenv("NO_COLOR");
  const bool colour = no_color == nullptr || *no_color == '\0';

  int expected = 0;
  if (!g_owner.compare_exchange_strong(expected, kOwnedByUs)) {
    return LogInitOutcome::externally_owned(expected == 1 ? ExternalLogOwner::Logger
                                                          : ExternalLogOwner::Subscriber);
  }
  // Never freed: events may be logged from any thread until the process ends.
  auto* pipeline = new Pipeline{slot, registry, colour};
  auto* state = new ProcessLogState;
  state->env_directives = std::move(env);
  state->reload_handle = slot;
  state->sinks = registry;
  state->base_level.store(base);
  detail::publish_pipeline(pipeline);
  g_state.store(state, std::memory_order_release);
  return LogInitOutcome::owned(*state);
}

}  // namespace

std::string_view to_string(ExternalLogOwner owner) {
  static constexpr auto kNames = std::to_array<kavel_utils::EnumName<ExternalLogOwner>>(
      {{ExternalLogOwner::Logger, "Logger"}, {ExternalLogOwner::Subscriber, "Subscriber"}});
  return kavel_utils::enum_name(kNames, owner, "?");
}

LogInitOutcome init_process_logging(Level base) {
  static std::once_flag once;
  static LogInitOutcome* stored = nullptr;
  std::call_once(once, [base] { stored = new LogInitOutcome(install_process_logging(base)); });
  if (stored->kind() != LogInitOutcome::Kind::Owned) return *stored;
  ProcessLogState& state = stored->state();
  if (auto r = reload_log_base_level(state, base); !r) return LogInitOutcome::failed(r.error());
  return LogInitOutcome::owned(state);
}

ProcessLogState* log_global_state() {
  return g_state.load(std::memory_order_acquire);
}

LogSinkHandle add_log_sink(ProcessLogState& state, std::shared_ptr<LogSink> sink) {
  return LogSinkRegistry::add(state.sinks, std::move(sink));
}

std::expected<void, std::string> reload_log_base_level(ProcessLogState& state, Level base) {
  std::lock_guard lock(state.lock);
  auto filter = build_log_filter(state.env_directives, base);
  if (!filter) return std::unexpected(filter.error());
  auto slot = state.reload_handle.lock();
  if (!slot) {
    return std::unexpected(
        std::string("failed to reload process log filter: subscriber no longer exists"));
  }
  const LevelFilter max = filter->max_level();
  {
    std::unique_lock write(slot->mutex);
    slot->filter = std::move(*filter);
  }
  detail::filter_changed(max);
  state.base_level.store(base);
  return {};
}

bool claim_process_logging_for_host(ExternalLogOwner owner) {
  int expected = 0;
  return g_owner.compare_exchange_strong(expected, owner == ExternalLogOwner::Logger ? 1 : 2);
}

}  // namespace kavel_log

extern "C" int kavel_log_claim_process_logging(int owner) {
  if (owner != 0 && owner != 1) return 0;
  return kavel_log::claim_process_logging_for_host(owner == 0
                                                       ? kavel_log::ExternalLogOwner::Logger
                                                       : kavel_log::ExternalLogOwner::Subscriber)
             ? 1
             : 0;
}
