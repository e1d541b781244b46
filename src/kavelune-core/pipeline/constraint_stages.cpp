#include "kavelune-core/pipeline/constraint_stages.h"

#include "kavelune-core/pipeline/build_constraints.h"
#include "kavelune-core/pipeline/explicit_force.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/implicit_damping_stage.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/pipeline/union_stage.h"

namespace kavelune_core::pipeline {

void add_constraint_build_stages(StageGraph& graph) {
  constexpr StageKey axes = stage_key<ComputeDofWorldAxes>();
  constexpr StageKey inertia = stage_key<ComputeInertiaMatrixBiasForce>();
  graph.add_stage<BuildExplicitForce>({inertia, axes});
  graph.add_stage<UnionStage>({axes});
  graph.add_stage<BuildImplicitDampingForce>({axes, stage_key<UnionStage>()});
  graph.add_stage<BuildConstraints>({axes, inertia, stage_key<BuildExplicitForce>(),
                                     stage_key<UnionStage>(),
                                     stage_key<BuildImplicitDampingForce>()});
}

}  // namespace kavelune_core::pipeline
