#include "kavelune-core/pipeline/explicit_force.h"

#include <algorithm>

#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/data/dynamics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/plugin_set.h"

namespace kavelune_core::pipeline {

void BuildExplicitForce::run(RunContext& ctx) const {
  ctx.workspace.get_or_insert_with<ExplicitForceData>([] { return ExplicitForceData{}; });
  const std::size_t n = ctx.model.get_data<model::LowPhyScene>().num_dof_vel;
  const model::Options& options = ctx.model.get<model::Options>();
  const ExplicitForcePluginSet& plugins = ctx.model.get<ExplicitForcePluginSet>();

  // Out of the workspace while the sets are lent to the plug-ins; back in
  // also when a plug-in's fatal error unwinds.
  Detached<ExplicitForceData> out(ctx.workspace);
  out->forces.assign(n, Real(0));
  out->accelerations.assign(n, Real(0));
  if (!options.disable_constraints) {
    ExplicitForceContext fctx{ctx.model,   kavel_utils::object_pool_slot(),
                              ctx.data,    ctx.workspace,
                              out->forces, out->accelerations};
    for (const auto& p : plugins.plugins) {
      if (p->enabled(ctx.model)) p->compute(fctx);
    }
  }
  if (const auto* dyn = ctx.data.try_get<data::DynamicsData>()) {
    if (dyn->dof_accelerations.size() != n || dyn->dof_forces.size() != n) {
      kavel_utils::fatal("Matrix addition/subtraction dimensions mismatch.");
    }
    for (std::size_t i = 0; i < n; ++i) {
      out->accelerations[i] += dyn->dof_accelerations[i];
      out->forces[i] += dyn->dof_forces[i];
    }
  }
}

void ClearAccumulatedForce::run(RunContext& ctx) const {
  auto& dyn = ctx.data.get_mut<data::DynamicsData>();
  if (dyn.changed) {
    std::fill(dyn.link_forces.begin(), dyn.link_forces.end(), Vec6::Zero());
    dyn.changed = false;
  }
  std::fill(dyn.dof_forces.begin(), dyn.dof_forces.end(), Real(0));
  std::fill(dyn.dof_accelerations.begin(), dyn.dof_accelerations.end(), Real(0));
}

}  // namespace kavelune_core::pipeline
