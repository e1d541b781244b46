#include "kavelune-hl/pipeline/pipelines.h"

#include "kavelune-core/pipeline/build_constraints.h"
#include "kavelune-core/pipeline/constraint_stages.h"
#include "kavelune-core/pipeline/explicit_force.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/pipeline/solve_constraints.h"

namespace kavelune_hl {

using namespace kavelune_core;
using namespace kavelune_core::pipeline;

void Pipelines::recompile() {
  step.recompile();
  forward.recompile();
  inertia.recompile();
}

Pipelines build_pipelines() {
  Pipelines p;
  constexpr StageKey fk = stage_key<ForwardKinematic>();
  constexpr StageKey inertia = stage_key<ComputeInertiaMatrixBiasForce>();

  p.step.add_stage<ForwardKinematic>();
  p.step.add_stage<ComputeDofWorldAxes>({fk});
  p.step.add_stage<ComputeInertiaMatrixBiasForce>({fk});
  // BuildExplicitForce, UnionStage, BuildImplicitDampingForce, BuildConstraints.
  add_constraint_build_stages(p.step);
  p.step.add_stage<SolveConstraints>(
      {stage_key<BuildConstraints>(), inertia, stage_key<BuildExplicitForce>()});
  p.step.add_stage<ClearAccumulatedForce>({stage_key<SolveConstraints>()});

  p.forward.add_stage<ForwardKinematic>();
  p.forward.add_stage<ComputeDofWorldAxes>({fk});

  p.inertia.add_stage<ForwardKinematic>();
  p.inertia.add_stage<ComputeInertiaMatrixBiasForce>({fk});
  return p;
}

}  // namespace kavelune_hl
