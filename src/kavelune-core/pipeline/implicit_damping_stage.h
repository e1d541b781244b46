#pragma once
// BuildImplicitDampingForce: the implicit damping rows of one step, collected
// from the implicit-damping plug-ins and filed per mass group of the step's
// hierarchy, so that the assembly finds each group's rows without a search.

#include <string_view>

#include "kavelune-core/stage.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

// Ordered after ComputeDofWorldAxes and UnionStage.
struct BuildImplicitDampingForce final : StageOf<BuildImplicitDampingForce> {
  static constexpr std::string_view kTypePath = type_paths::kBuildImplicitDampingForce;
  void run(RunContext& ctx) const override;
};

}  // namespace kavelune_core::pipeline
