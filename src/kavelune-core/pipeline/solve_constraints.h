#pragma once
// SolveConstraints: the step stage that turns the assembled constraint
// problem of one world into new joint velocities, accelerations and
// positions. It solves every island (solver/islanded_solve.h), copies the
// island-ordered results back into the world's DofKinematics, integrates the
// joint positions, fills the world's SolveConstraintsReport while constraint
// reports are on, and finally hands each enabled constraint plug-in its
// solved impulses (`after_solve`), which is how warm starts survive a step.
//
// Threading: one run touches only its world's data and workspace; only the
// islanded solve fans out to the shared pool. Copy-back, integration, report
// and the after-solve calls run on the calling thread, in that order.

#include <string_view>

#include "kavelune-core/solver/islanded_solve.h"
#include "kavelune-core/stage.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

using solver::IslandSolveReport;
using solver::SolveConstraintsReport;

struct SolveConstraints final : StageOf<SolveConstraints> {
  static constexpr std::string_view kTypePath = type_paths::kSolveConstraints;
  void run(RunContext& ctx) const override;
};

}  // namespace kavelune_core::pipeline
