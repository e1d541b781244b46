// Evaluates BREVANT_PROFILER when the shared object is loaded, before any of
// its code runs, so that every process loading the module writes its
// "Brevant profiler initialized: ..." line exactly once. The two objects are
// initialised in declaration order: first the once-only evaluation, then the
// flag that lets later readers skip the guard.

#include "kavel-utils/profiler/profiler.h"

namespace {
const bool g_profiler_switch_read = (kavel_utils::profiler::read_profiler_switch(), true);
const bool g_profiler_module_loaded = (kavel_utils::profiler::mark_profiler_module_loaded(), true);
}  // namespace
