#include "kavelune-core/pipeline/build_constraints.h"

#include <algorithm>

#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/constraint/constraint_data.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/damping/implicit_damping.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/island/island_assembly.h"
#include "kavelune-core/island/scene_views.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/explicit_force.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-core/pipeline/union_stage.h"

namespace kavelune_core::pipeline {

using kavel_utils::check_index;

namespace {

// Asks every enabled plug-in for its rows and records its ranges.
void push_plugin_rows(RunContext& ctx, const ConstraintPluginSet& plugins,
                      ConstraintPluginData& ranges, BuildConstraintReport* report, Real timestep) {
  auto& pool = kavel_utils::object_pool_slot();
  for (std::size_t i = 0; i < plugins.len(); ++i) {
    const ConstraintPlugin& plugin = *plugins.plugins[i];
    uint64_t u = 0, e = 0;
    if (plugin.enabled(ctx.model)) {
      Detached<ConstraintData> cd(ctx.workspace);
      const uint64_t u0 = cd->unilateral.row_offsets.size();
      const uint64_t e0 = cd->equality.row_offsets.size();
      PushContext pc{ctx.model,      ctx.data,     ctx.workspace, pool,
                     cd->unilateral, cd->equality, timestep};
      plugin.push_constraints(pc);
      u = cd->unilateral.row_offsets.size() - u0;
      e = cd->equality.row_offsets.size() - e0;
    }
    if (report != nullptr) {
      if (u > 0) report->unilateral_rows[plugin.name()] = u;
      if (e > 0) report->equality_rows[plugin.name()] = e;
    }
    check_index(i + 1, ranges.unilateral_offsets.size(), "unilateral plug-in offsets");
    check_index(i + 1, ranges.equality_offsets.size(), "equality plug-in offsets");
    ranges.unilateral_offsets[i + 1] = ranges.unilateral_offsets[i] + u;
    ranges.equality_offsets[i + 1] = ranges.equality_offsets[i] + e;
  }
}

void assemble(RunContext& ctx, const model::LowPhyScene& scene) {
  const auto& dofs = ctx.data.get<data::DofKinematics>();
  const auto& inertia = ctx.data.get<InertiaMatrixBiasForce>();
  const auto& hierarchy = ctx.workspace.get<ConstraintIslandHierarchy>();
  const auto& explicit_forces = ctx.workspace.get<ExplicitForceData>();
  const auto& damping = ctx.workspace.get<ImplicitDampingForces>();
  const auto& lists = ctx.workspace.get<MassGroupToDampingForces>();

  auto& pool = kavel_utils::object_pool_slot();
  auto arts = pool.checkout<std::vector<ArticulationAssemblyInfo>>();
  auto dof_art = pool.checkout<std::vector<uint64_t>>();
  articulation_assembly_infos(scene, *arts);
  dof_articulations(scene, *dof_art);
  IslandAssemblyInput in{&hierarchy,
                         *arts,
                         *dof_art,
                         dofs.dof_vel,
                         dofs.dof_acc,
                         explicit_forces.forces,
                         explicit_forces.accelerations,
                         inertia.bias_forces,
                         scene.dof_acc_dampings,
                         inertia.mass_matrix,
                         &damping,
                         &lists};
  auto uni_pairs = pool.checkout<RowAssignment>();
  auto eq_pairs = pool.checkout<RowAssignment>();
  Detached<ConstraintData> cd(ctx.workspace);
  assemble_islands(*cd, in, *uni_pairs, *eq_pairs);
}

}  // namespace

void BuildConstraints::run(RunContext& ctx) const {
  const auto& scene = ctx.model.get_data<model::LowPhyScene>();
  const auto& options = ctx.model.get_data<model::Options>();
  const bool reports = ctx.model.get_data<model::ConstraintsReportModel>().enabled;
  const auto& plugins = ctx.model.get_data<ConstraintPluginSet>();

  // The solve stage drops its own report while reports are off.
  if (!reports) ctx.data.remove<BuildConstraintReport>();

  ConstraintData& cd = ensure_constraint_data(ctx.workspace);
  ctx.workspace.get_or_insert_with<ExplicitForceData>([] { return ExplicitForceData{}; });
  ctx.workspace.get_or_insert_with<ImplicitDampingForces>([] { return ImplicitDampingForces{}; });
  ctx.workspace.get_or_insert_with<MassGroupToDampingForces>(
      [] { return MassGroupToDampingForces{}; });
  auto& ranges = ctx.workspace.get_or_insert_with<ConstraintPluginData>(
      [&] { return ConstraintPluginData::for_model(ctx.model); });

  BuildConstraintReport* report = nullptr;
  if (reports) {
    report =
        &ctx.data.get_or_insert_with<BuildConstraintReport>([] { return BuildConstraintReport{}; });
    report->equality_rows.clear();
    report->unilateral_rows.clear();
  }

  cd.unilateral.reset(scene.num_dof_vel);
  cd.equality.reset(scene.num_dof_vel);

  if (options.disable_constraints) {
    std::fill(ranges.unilateral_offsets.begin(), ranges.unilateral_offsets.end(), 0);
    std::fill(ranges.equality_offsets.begin(), ranges.equality_offsets.end(), 0);
  } else {
    push_plugin_rows(ctx, plugins, ranges, report, options.timestep);
  }

  assemble(ctx, scene);
}

}  // namespace kavelune_core::pipeline
