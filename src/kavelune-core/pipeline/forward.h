#pragma once
// Forward kinematics stages: link poses and velocities, then dof world axes.

#include "kavelune-core/stage.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

struct ForwardKinematic final : StageOf<ForwardKinematic> {
  static constexpr std::string_view kTypePath = type_paths::kForwardKinematic;
  void run(RunContext& ctx) const override;
};

struct ComputeDofWorldAxes final : StageOf<ComputeDofWorldAxes> {
  static constexpr std::string_view kTypePath = type_paths::kComputeDofWorldAxes;
  void run(RunContext& ctx) const override;
};

}  // namespace kavelune_core::pipeline
