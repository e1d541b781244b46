#include "kavelune-broadphase/stages.h"

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/pipeline/forward.h"

namespace kavelune_broadphase {

void BroadPhase::run(kavelune_core::RunContext& ctx) const {
  auto& pairs = ctx.workspace.get_or_insert_with<BroadPhasePairs>([] { return BroadPhasePairs{}; });
  auto& ws =
      ctx.workspace.get_or_insert_with<BroadPhaseWorkspace>([] { return BroadPhaseWorkspace{}; });
  const auto& options = ctx.model.get<kavelune_core::model::Options>();
  const BroadPhaseModel& bpm = ctx.model.get<BroadPhaseModel>();
  const auto& transforms = ctx.data.get_data<kavelune_core::data::GlobalTransforms>();
  const bool keep = bpm.export_pairs || (!options.disable_constraints && !options.disable_contacts);
  pairs.pairs.clear();
  compute_pairs(ctx.model, ctx.data, transforms.items, ws, kavel_utils::object_pool_slot(),
                pairs.pairs);
  if (!keep) pairs.pairs.clear();
}

void BroadPhaseReportStage::run(kavelune_core::RunContext& ctx) const {
  export_broad_phase(ctx.model, ctx.data, ctx.workspace);
}

void add_broad_phase_stages(kavelune_core::StageGraph& step, kavelune_core::StageGraph& forward) {
  using kavelune_core::stage_key;
  for (kavelune_core::StageGraph* g : {&step, &forward}) {
    g->add_stage<BroadPhase>({stage_key<kavelune_core::pipeline::ForwardKinematic>()});
    g->add_stage<BroadPhaseReportStage>({stage_key<BroadPhase>()});
  }
}

}  // namespace kavelune_broadphase
