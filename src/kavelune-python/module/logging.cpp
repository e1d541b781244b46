// Process logging as the module initialiser starts it, and the private
// `_log` entry that lets scripts (the demo) write through the same pipeline.

#include <atomic>
#include <utility>

#include "kavel-log/log.h"
#include "kavel-log/process_logging.h"
#include "kavelune-python/layer/call.h"
#include "kavelune-python/module/bindings.h"

namespace kavelune_python {
namespace {
std::atomic<bool> g_logging_warning_issued{false};

void write_log(const Str& level, const Str& target, const Str& message) {
  static const std::pair<const char*, kavel_log::Level> kLevels[] = {
      {"TRACE", kavel_log::Level::Trace},
      {"DEBUG", kavel_log::Level::Debug},
      {"INFO", kavel_log::Level::Info},
      {"WARN", kavel_log::Level::Warn},
      {"ERROR", kavel_log::Level::Error}};
  for (const auto& [name, value] : kLevels) {
    if (level.value == name) {
      kavel_log::log(value, target.value, message.value);
      return;
    }
  }
  throw PyRaise{PyExc_ValueError, "unknown log level: " + level.value};
}
}  // namespace

bool start_module_logging() {
  const kavel_log::LogInitOutcome outcome = kavel_log::init_process_logging(kavel_log::Level::Info);
  switch (outcome.kind()) {
    case kavel_log::LogInitOutcome::Kind::Owned:
      return true;
    case kavel_log::LogInitOutcome::Kind::Failed:
      PyErr_SetString(PyExc_RuntimeError,
                      ("failed to initialize Kavel process logging: " + outcome.message()).c_str());
      return false;
    case kavel_log::LogInitOutcome::Kind::ExternallyOwned:
      if (!g_logging_warning_issued.exchange(true)) {
        const char* text =
            outcome.owner() == kavel_log::ExternalLogOwner::Subscriber
                ? "Kavel logging is externally owned by the tracing subscriber; output and "
                  "filtering follow the host"
                : "Kavel logging is externally owned by the process logger; output and "
                  "filtering follow the host";
        // Warnings turned into errors must not fail the import.
        if (PyErr_WarnEx(PyExc_RuntimeWarning, text, 1) != 0) PyErr_Clear();
      }
      return true;
  }
  return true;
}

PyMethodDef* log_function() {
  return method_def<&write_log>(
      "_log", "(level, target, message)",
      "Write one event through the process log pipeline (level TRACE, DEBUG, INFO, WARN or "
      "ERROR).");
}

}  // namespace kavelune_python
