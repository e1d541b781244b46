#include "kavelune-core/pipeline/implicit_damping_stage.h"

#include "kavelune-core/damping/damping_plugin.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/plugin_set.h"

namespace kavelune_core::pipeline {

void BuildImplicitDampingForce::run(RunContext& ctx) const {
  ctx.workspace.get_or_insert_with<ImplicitDampingForces>([] { return ImplicitDampingForces{}; });
  ctx.workspace.get_or_insert_with<MassGroupToDampingForces>(
      [] { return MassGroupToDampingForces{}; });
  const auto& plugins = ctx.model.get<ImplicitDampingPluginSet>();

  Detached<ImplicitDampingForces> forces(ctx.workspace);
  forces->reset(ctx.data.get<data::DofKinematics>().dof_vel.size());
  Detached<MassGroupToDampingForces> lists(ctx.workspace);
  const auto& scene = ctx.model.get<model::LowPhyScene>();
  const auto& hierarchy = ctx.workspace.get<ConstraintIslandHierarchy>();
  lists->reset(hierarchy.mass_groups.size());

  // No global switch: each plug-in's `enabled` reads the options it needs.
  for (const auto& p : plugins.plugins) {
    if (!p->enabled(ctx.model)) continue;
    DampingContext dc{ctx.model, ctx.data, DampingPushContext{scene, *forces, *lists, hierarchy}};
    p->compute(dc);
  }
}

}  // namespace kavelune_core::pipeline
