#pragma once
// Installation and reconfiguration of the process-wide pipeline.
//
// `init_process_logging(base)` installs the pipeline at most once per process
// (concurrent first callers wait) and afterwards only re-applies the base
// level: the environment directives read at installation stay in force, and
// changes to KAVELUNE_LOG made later have no effect. A failed installation is
// final; a failed reload fails only that call.
//
// A host that embeds the simulator and installs its own logger first claims
// logging with `claim_process_logging_for_host` (or the C entry point
// `kavel_log_claim_process_logging`); installation then reports
// ExternallyOwned and our events go nowhere.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kavel-log/directive.h"
#include "kavel-log/level.h"
#include "kavel-log/sink.h"

namespace kavel_log {

enum class ExternalLogOwner { Logger, Subscriber };
std::string_view to_string(ExternalLogOwner owner);  // "Logger" / "Subscriber"

struct FilterSlot;

// One per process, never freed.
struct ProcessLogState {
  std::vector<Directive> env_directives;
  std::weak_ptr<FilterSlot> reload_handle;
  std::shared_ptr<LogSinkRegistry> sinks;
  std::mutex lock;  // serialises reloads
  std::atomic<Level> base_level{Level::Info};
};

class LogInitOutcome {
 public:
  enum class Kind { Owned, ExternallyOwned, Failed };

  static LogInitOutcome owned(ProcessLogState& state) { return {Kind::Owned, &state, {}, {}}; }
  static LogInitOutcome externally_owned(ExternalLogOwner owner) {
    return {Kind::ExternallyOwned, nullptr, owner, {}};
  }
  static LogInitOutcome failed(std::string message) {
    return {Kind::Failed, nullptr, {}, std::move(message)};
  }

  Kind kind() const { return kind_; }
  ProcessLogState& state() const { return *state_; }       // Owned only
  ExternalLogOwner owner() const { return owner_; }        // ExternallyOwned only
  const std::string& message() const { return message_; }  // Failed only

 private:
  LogInitOutcome(Kind k, ProcessLogState* s, ExternalLogOwner o, std::string m)
      : kind_(k), state_(s), owner_(o), message_(std::move(m)) {}
  Kind kind_;
  ProcessLogState* state_;
  ExternalLogOwner owner_;
  std::string message_;
};

LogInitOutcome init_process_logging(Level base);

// The state, only once installation produced Owned; otherwise nullptr.
ProcessLogState* log_global_state();

LogSinkHandle add_log_sink(ProcessLogState& state, std::shared_ptr<LogSink> sink);

// Rebuilds the filter with the stored environment directives and `base`.
std::expected<void, std::string> reload_log_base_level(ProcessLogState& state, Level base);

// Marks logging as owned by the host. False when the pipeline is already
// installed or another owner claimed it first.
bool claim_process_logging_for_host(ExternalLogOwner owner);

}  // namespace kavel_log

// For hosts that load the extension module into a process whose logging they
// own: 0 = Logger, 1 = Subscriber. Returns 1 on success, 0 otherwise.
extern "C" __attribute__((visibility("default"))) int kavel_log_claim_process_logging(int owner);
