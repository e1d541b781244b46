#pragma once
// UnionStage: the islands and mass groups of one step. Resets the step's
// two-level union-find, lets the constraint plug-ins (prepare) and the
// implicit-damping plug-ins (union hook) join articulations, and builds the
// workspace's ConstraintIslandHierarchy, the solver order every later stage
// of the step walks. Nothing carries over from one step to the next.

#include <string_view>

#include "kavelune-core/stage.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core {
struct ConstraintData;
}

namespace kavelune_core::pipeline {

// Ordered after ComputeDofWorldAxes.
struct UnionStage final : StageOf<UnionStage> {
  static constexpr std::string_view kTypePath = type_paths::kUnionStage;
  void run(RunContext& ctx) const override;
};

// The workspace's ConstraintData, created (union-find of 1024 elements per
// level, empty buffers) when absent.
ConstraintData& ensure_constraint_data(AnySet& workspace);

}  // namespace kavelune_core::pipeline
