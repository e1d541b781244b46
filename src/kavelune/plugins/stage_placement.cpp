#include "kavelune/plugins/stage_placement.h"

#include <array>

#include "kavel-utils/fatal.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune/plugins/camera.h"
#include "kavelune/plugins/gravcomp.h"

namespace kavelune {

using kavelune_core::stage_key;
namespace kp = kavelune_core::pipeline;

namespace {

template <class S>
std::unique_ptr<kavelune_core::Stage> make_stage() {
  return std::make_unique<S>();
}

const std::array<RuntimeStagePlacement, 2> kPlacements{{
    {stage_key<ComputeGravityCompensation>(), make_stage<ComputeGravityCompensation>, kStepGraph,
     stage_key<kp::ForwardKinematic>(), stage_key<kp::ComputeInertiaMatrixBiasForce>(),
     wants_gravity_compensation},
    {stage_key<UpdateCamerasStage>(), make_stage<UpdateCamerasStage>, kStepGraph | kForwardGraph,
     stage_key<kp::ForwardKinematic>(), std::nullopt, has_cameras},
}};

}  // namespace

std::span<const RuntimeStagePlacement> runtime_stage_placements() {
  return kPlacements;
}

void place_runtime_stage(kavelune_core::TypeId stage, const kavelune_core::AnySet& model,
                         kavelune_hl::Pipelines& pipelines) {
  for (const RuntimeStagePlacement& row : kPlacements) {
    if (row.stage.id != stage) continue;
    if (!row.wanted(model)) return;
    for (auto [bit, graph] :
         {std::pair{kStepGraph, &pipelines.step}, std::pair{kForwardGraph, &pipelines.forward}}) {
      if ((row.graphs & bit) == 0) continue;
      graph->add_stage_object(row.make(), std::span(&row.after, 1));
      if (row.run_before) graph->add_dependency(*row.run_before, std::span(&row.stage, 1));
    }
    return;
  }
  kavel_utils::fatal(std::string("Stage not found"));
}

}  // namespace kavelune
