#pragma once
// BuildConstraints: turns one world's state at the start of its constraint
// phase into the step's constraint problem. Every enabled constraint plug-in
// pushes its rows, in set order, into the two buffers of the workspace's
// ConstraintData (which is out of the workspace set while a plug-in pushes,
// so the buffers are reachable only through the PushContext); each plug-in's
// row range goes to ConstraintPluginData (the solve stage hands it back its
// impulses) and, while reports are on, its row counts to the world's
// BuildConstraintReport; then the island assembly lays everything out in
// solver order (ConstraintData::islanded). Nothing is solved here.
//
// Steady state allocates nothing: buffers, island data and maps keep their
// storage, scratch lists come from the thread's WorkspacePool.

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "kavelune-core/stage.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

// Rows each plug-in added in the last assembly, by plug-in name (the text
// its `name` returns). A plug-in has an entry only when it added at least one
// row of that kind; a later plug-in of the same name replaces the count.
struct BuildConstraintReport {
  static constexpr std::string_view kTypePath = type_paths::kBuildConstraintReport;
  std::unordered_map<std::string_view, uint64_t> equality_rows;
  std::unordered_map<std::string_view, uint64_t> unilateral_rows;
};

// Ordered after ComputeDofWorldAxes, ComputeInertiaMatrixBiasForce,
// BuildExplicitForce, UnionStage and BuildImplicitDampingForce; before
// SolveConstraints.
struct BuildConstraints final : StageOf<BuildConstraints> {
  static constexpr std::string_view kTypePath = type_paths::kBuildConstraints;
  void run(RunContext& ctx) const override;
};

}  // namespace kavelune_core::pipeline
