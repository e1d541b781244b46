#include "kavelune-mesh-cooking/pipeline/progress.h"

#include "kavel-log/log.h"

namespace kavelune_mesh_cooking {

void report_decomposition_progress(CompileProgressSink* sink, float fraction) {
  report_compile_progress(sink, ProgressEvent{"coacd", fraction});
}

void report_compile_progress(CompileProgressSink* sink, const ProgressEvent& event) {
  if (!sink) return;
  try {
    sink->report(event);
  } catch (...) {
    KAVEL_WARN("zovizazu_ra::compile::progress",
               "compile progress sink panicked while reporting progress; ignoring the event");
  }
}

}  // namespace kavelune_mesh_cooking
