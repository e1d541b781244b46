#pragma once
// Explicit generalised forces and accelerations of one step: the sum of the
// explicit-force plug-ins and of the world's applied dof forces. The
// constraint assembly hands them to the solver as the applied terms.

#include <string_view>
#include <vector>

#include "kavel-utils/real.h"
#include "kavelune-core/stage.h"

namespace kavelune_core::pipeline {

using kavel_utils::Real;

// Workspace component, valid from BuildExplicitForce to the end of the step.
struct ExplicitForceData {
  static constexpr std::string_view kTypePath =
      "kavelune_core::pipeline::explicit_force::ExplicitForceData";
  std::vector<Real> forces;         // per dof, generalised forces
  std::vector<Real> accelerations;  // per dof, applied without the mass matrix
};

// Ordered after ComputeInertiaMatrixBiasForce and ComputeDofWorldAxes.
struct BuildExplicitForce final : StageOf<BuildExplicitForce> {
  static constexpr std::string_view kTypePath =
      "kavelune_core::pipeline::explicit_force::BuildExplicitForce";
  void run(RunContext& ctx) const override;
};

}  // namespace kavelune_core::pipeline
