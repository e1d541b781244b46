#pragma once
// The two broad-phase stages of the step and forward-kinematics graphs.
//
// BroadPhase (right after forward kinematics) runs the model's search for the
// world and leaves the candidate pairs in the step workspace's
// BroadPhasePairs, which the collision stage reads next. The search always
// runs, so the workspace's world boxes are current even with contacts off.
// BroadPhaseReportStage copies the workspace and pairs into the world's data
// while the model's export switches ask for them.

#include "kavelune-broadphase/type_paths.h"
#include "kavelune-broadphase/workspace.h"
#include "kavelune-core/stage.h"
#include "kavelune-core/stage_graph.h"

namespace kavelune_broadphase {

struct BroadPhase final : kavelune_core::StageOf<BroadPhase> {
  static constexpr std::string_view kTypePath = type_paths::kBroadPhase;
  void run(kavelune_core::RunContext& ctx) const override;
};

struct BroadPhaseReportStage final : kavelune_core::StageOf<BroadPhaseReportStage> {
  static constexpr std::string_view kTypePath = type_paths::kBroadPhaseReportStage;
  void run(kavelune_core::RunContext& ctx) const override;
};

// Adds BroadPhase after ForwardKinematic and the report stage after it, in
// the step graph and then in the forward-kinematics graph.
void add_broad_phase_stages(kavelune_core::StageGraph& step, kavelune_core::StageGraph& forward);

}  // namespace kavelune_broadphase
