#include "kavelune-core/pipeline/solve_constraints.h"

#include <utility>

#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/constraint_data.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/island/hierarchy.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/build_constraints.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-core/solver/copy_back.h"
#include "kavelune-core/solver/integrate.h"

namespace kavelune_core::pipeline {

namespace {

solver::SolveConfig solve_config(const model::Options& o) {
  solver::SolveConfig c;
  c.options.max_iterations = o.max_iterations;
  c.options.relaxation = o.relaxation;
  c.options.tolerance = o.solver_tolerance;
  // Typed, but a kind cast from an unchecked number would pick no solver.
  if (!solver_kind_from_index(std::to_underlying(o.solver_kind)))
    kavel_utils::fatal("unknown solver kind {}", std::to_underlying(o.solver_kind));
  c.options.kind = o.solver_kind;
  c.dt = o.timestep;
  // Read on every run: a change applies from the next step of every world.
  c.backend = solver::solver_backend_from_env();
  return c;
}

// Link ranges and member counts: the islanded solve knows islands only as
// dof ranges, so the articulations come from the hierarchy.
void fill_link_ranges(const ConstraintIslandHierarchy& h, const model::LowPhyScene& scene,
                      SolveConstraintsReport& report) {
  const std::size_t n = std::min(report.islands.size(), h.islands.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ConstraintIsland& island = h.islands[i];
    IslandSolveReport& entry = report.islands[i];
    entry.articulation_link_ranges.clear();
    for (std::size_t m = 0; m < island.num_articulation; ++m) {
      kavel_utils::check_index(island.member_offset + m, h.members.size(), "island member");
      const uint64_t art = h.members[island.member_offset + m].articulation;
      kavel_utils::check_index(art, scene.articulations.size(), "island member articulation");
      const model::Articulation& a = scene.articulations[art];
      entry.articulation_link_ranges.emplace_back(a.link_start, a.link_start + a.link_count);
    }
    entry.num_articulations = island.num_articulation;
  }
}

}  // namespace

void SolveConstraints::run(RunContext& ctx) const {
  const auto& scene = ctx.model.get_data<model::LowPhyScene>();
  const auto& options = ctx.model.get_data<model::Options>();
  const bool reports = ctx.model.get_data<model::ConstraintsReportModel>().enabled;
  if (!reports) {
    ctx.data.remove<BuildConstraintReport>();
    ctx.data.remove<SolveConstraintsReport>();
  }

  // Out of the workspace while plug-ins hold the sets, back in also when a
  // fatal error unwinds; the hierarchy and row ranges are only read.
  Detached<ConstraintData> constraints(ctx.workspace);
  const auto& hierarchy = ctx.workspace.get<ConstraintIslandHierarchy>();
  const auto& ranges = ctx.workspace.get<ConstraintPluginData>();

  SolveConstraintsReport* report = nullptr;
  if (reports) {
    report = &ctx.data.get_or_insert_with<SolveConstraintsReport>(
        [] { return SolveConstraintsReport{}; });
  }

  IslandedSolverData& islanded = constraints->islanded;
  solver::solve_islands(islanded, solve_config(options), report);

  auto& dofs = ctx.data.get_mut<data::DofKinematics>();
  solver::copy_back_island_dofs(hierarchy, scene, islanded.v, islanded.acceleration, dofs.dof_vel,
                                dofs.dof_acc);
  solver::integrate_positions(scene, dofs.dof_vel, dofs.dof_pos, options.timestep);

  if (report != nullptr) fill_link_ranges(hierarchy, scene, *report);

  const auto& plugins = ctx.model.get_data<ConstraintPluginSet>();
  for (std::size_t i = 0; i < plugins.plugins.size(); ++i) {
    const ConstraintPlugin& plugin = *plugins.plugins[i];
    if (!plugin.enabled(ctx.model)) continue;
    kavel_utils::check_index(i + 1, ranges.unilateral_offsets.size(), "unilateral plug-in offsets");
    kavel_utils::check_index(i + 1, ranges.equality_offsets.size(), "equality plug-in offsets");
    AfterSolveContext after{ctx.model,
                            islanded.lambda,
                            constraints->uni_row_to_island,
                            ranges.unilateral_offsets[i],
                            ranges.unilateral_offsets[i + 1],
                            islanded.eq_lambda,
                            constraints->eq_row_to_island,
                            ranges.equality_offsets[i],
                            ranges.equality_offsets[i + 1],
                            ctx.data,
                            ctx.workspace};
    plugin.after_solve(after);
  }
}

}  // namespace kavelune_core::pipeline
