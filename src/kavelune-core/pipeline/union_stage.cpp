#include "kavelune-core/pipeline/union_stage.h"

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/constraint/constraint_data.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/island/scene_views.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/plugin_set.h"

namespace kavelune_core::pipeline {

ConstraintData& ensure_constraint_data(AnySet& workspace) {
  return workspace.get_or_insert_with<ConstraintData>([] { return ConstraintData{}; });
}

void UnionStage::run(RunContext& ctx) const {
  const auto& scene = ctx.model.get<model::LowPhyScene>();
  const auto& constraints = ctx.model.get<ConstraintPluginSet>();
  const auto& dampings = ctx.model.get<ImplicitDampingPluginSet>();
  ensure_constraint_data(ctx.workspace);
  ctx.workspace.get_or_insert_with<ConstraintIslandHierarchy>(
      [] { return ConstraintIslandHierarchy{}; });

  // Out of the set while the hooks see it, so only the context can write it.
  Detached<ConstraintData> cd(ctx.workspace);
  HierarchicalUnionFind& uf = cd->union_find;
  uf.reset(scene.articulations.size());

  const auto& options = ctx.model.get<model::Options>();
  UnionContext uc{ctx.model, ctx.data, ctx.workspace, uf};
  if (!options.disable_constraints) {
    for (const auto& p : constraints.plugins) {
      if (p->enabled(ctx.model)) p->prepare(uc);
    }
  }
  if (!options.disable_damping) {
    for (const auto& p : dampings.plugins) {
      if (p->enabled(ctx.model)) p->union_hook(uc);
    }
  }

  auto& pool = kavel_utils::object_pool_slot();
  auto triples = pool.checkout<std::vector<ArticulationTriple>>();
  auto infos = pool.checkout<std::vector<ArticulationDofInfo>>();
  build_island_hierarchy(uf, scene, *triples, *infos,
                         ctx.workspace.get_mut<ConstraintIslandHierarchy>());
}

}  // namespace kavelune_core::pipeline
