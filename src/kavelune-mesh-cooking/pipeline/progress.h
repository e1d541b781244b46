#pragma once
// Progress of a compile, for a caller that wants to show it.

#include <string>

namespace kavelune_mesh_cooking {

struct ProgressEvent {
  std::string stage;
  float fraction = 0.0f;  // 0 to 1
};

class CompileProgressSink {
 public:
  virtual ~CompileProgressSink() = default;
  virtual void report(const ProgressEvent& event) = 0;
};

// Sends `event` to the sink, if any. A failure inside the sink is logged
// and swallowed: progress never stops a compile.
void report_compile_progress(CompileProgressSink* sink, const ProgressEvent& event);

// Sends ("coacd", fraction) to the sink, if any. A failure inside the sink
// is logged and swallowed: progress never stops a compile.
void report_decomposition_progress(CompileProgressSink* sink, float fraction);

}  // namespace kavelune_mesh_cooking
