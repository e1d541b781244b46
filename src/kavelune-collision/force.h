#pragma once
// ComputeContactForces: after the solve, one world-frame force (N) and one
// world-frame torque (N·m) per contact entry, the entry's row impulses over
// the step along their row directions. Normal and sliding rows give the
// force, torsional and rolling rows the torque; both act with + on collider
// b and − on collider a. The lists stay in the step workspace's
// ContactPipelineData until the next detection.

#include <string_view>

#include "kavelune-collision/type_paths.h"
#include "kavelune-core/stage.h"

namespace kavelune_collision {

struct ComputeContactForces final : kavelune_core::StageOf<ComputeContactForces> {
  static constexpr std::string_view kTypePath = type_paths::kComputeContactForces;
  void run(kavelune_core::RunContext& ctx) const override;
};

}  // namespace kavelune_collision
