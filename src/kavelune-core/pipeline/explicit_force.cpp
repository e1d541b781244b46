#include "kavelune-core/pipeline/explicit_force.h"

#include <algorithm>

#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/data/dynamics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/plugin_set.h"

namespace kavelune_core::pipeline {

namespace {
void add_into(std::vector<Real>& dst, const std::vector<Real>& src) {
  if (dst.size() != src.size())
    kavel_utils::fatal("Matrix addition/subtraction dimensions mismatch.");
  for (std::size_t i = 0; i < dst.size(); ++i) dst[i] += src[i];
}
}  // namespace

void BuildExplicitForce::run(RunContext& ctx) const {
  ctx.workspace.get_or_insert_with<ExplicitForceData>([] { return ExplicitForceData{}; });
  const std::size_t n = ctx.model.get_data<model::LowPhyScene>().num_dof_vel;
  const auto& options = ctx.model.get<model::Options>();
  Detached<ExplicitForceData> out(ctx.workspace);
  out->forces.assign(n, Real(0));
  out->accelerations.assign(n, Real(0));
  if (!options.disable_constraints) {
    for (const auto& plugin : ctx.model.get<ExplicitForcePluginSet>().plugins) {
      if (!plugin->enabled(ctx.model)) continue;
      ExplicitForceContext fc{ctx.model,   kavel_utils::object_pool_slot(),
                              ctx.data,    ctx.workspace,
                              out->forces, out->accelerations};
      plugin->compute(fc);
    }
  }
  if (const auto* dyn = ctx.data.try_get<data::DynamicsData>()) {
    add_into(out->accelerations, dyn->dof_accelerations);
    add_into(out->forces, dyn->dof_forces);
  }
}

}  // namespace kavelune_core::pipeline
