#include "kavelune/step/world_step.h"

#include "kavel-utils/profiler/profiler.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-hl/pipeline/pipelines.h"
#include "kavelune/step/frame_data.h"

namespace kavelune {

using kavelune_core::Component;
using kavelune_core::RunContext;
using kavelune_core::TypeId;

kavel_utils::Pooled<StepWorkspace> checkout_workspace(kavel_utils::WorkspacePool& pool,
                                                      const AnySet& model) {
  auto ws = pool.checkout<StepWorkspace>();
  const std::uint64_t uid = model.get_data<kavelune_core::model::ModelUid>().value;
  if (ws->model_uid != uid) {
    ws->set.for_each_mut([&](const TypeId&, Component& c) { c.prepare_for_model(model); });
    ws->model_uid = uid;
  }
  return ws;
}

void step_world(const AnySet& model, AnySet& data) {
  auto& pool = kavel_utils::object_pool_slot();
  auto ws = checkout_workspace(pool, model);
  const auto span = kavel_utils::profiler::ProfileSpan::start("sim_step");
  // The thread's step record is open while the stage graph runs and closed
  // when the step ends, also when a failure unwinds through it.
  const kavel_utils::profiler::StepScope scope;
  // Timing covers the graph lookup and run; a stage that fails unwinds past
  // finish_step, leaving the count unchanged and step_start set.
  // One lookup: the set holds each component behind its own allocation, so
  // the reference outlives whatever the stages insert or remove beside it.
  FrameData& frame = data.get_or_insert_with<FrameData>([] { return FrameData{}; });
  frame.step_start = FrameData::Clock::now();
  RunContext ctx{model, data, ws->set};
  model.get<kavelune_hl::Pipelines>().step.run(ctx);
  frame.finish_step(FrameData::Clock::now());
}

void forward_world_with(kavel_utils::WorkspacePool& pool, const AnySet& model, AnySet& data) {
  auto ws = checkout_workspace(pool, model);
  RunContext ctx{model, data, ws->set};
  model.get<kavelune_hl::Pipelines>().forward.run(ctx);
}

void forward_world(const AnySet& model, AnySet& data) {
  forward_world_with(kavel_utils::object_pool_slot(), model, data);
}

}  // namespace kavelune
