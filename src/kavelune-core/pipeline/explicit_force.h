#pragma once
// Forces known before the constraint solve: the explicit-force plug-ins'
// generalised forces and accelerations plus the world's applied dof terms,
// summed each step; and the end-of-step clear of the applied forces.

#include <string_view>
#include <vector>

#include "kavelune-core/spatial.h"
#include "kavelune-core/stage.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

// Workspace component, rebuilt from zero every step, keeping its capacity.
struct ExplicitForceData {
  static constexpr std::string_view kTypePath = type_paths::kExplicitForceData;
  std::vector<Real> forces;         // per dof
  std::vector<Real> accelerations;  // per dof, applied without the mass matrix
};

struct BuildExplicitForce final : StageOf<BuildExplicitForce> {
  static constexpr std::string_view kTypePath = type_paths::kBuildExplicitForce;
  void run(RunContext& ctx) const override;
};

struct ClearAccumulatedForce final : StageOf<ClearAccumulatedForce> {
  static constexpr std::string_view kTypePath = type_paths::kClearAccumulatedForce;
  void run(RunContext& ctx) const override;
};

}  // namespace kavelune_core::pipeline
