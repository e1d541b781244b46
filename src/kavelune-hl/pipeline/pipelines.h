#pragma once
// Pipelines: the three stage graphs of a compiled model, a model component.
//
//   step     the full simulation step of one world
//   forward  forward kinematics and the dof world axes
//   inertia  forward kinematics and the joint-space inertia with bias forces
//
// build_pipelines makes them with the core stages; compile plug-ins add their
// own stages; recompile then orders each graph once. Afterwards the graphs
// are only read, by every world and thread at once.

#include <string_view>

#include "kavelune-core/stage_graph.h"
#include "kavelune-hl/type_paths.h"

namespace kavelune_hl {

struct Pipelines {
  static constexpr std::string_view kTypePath = type_paths::kPipelines;

  kavelune_core::StageGraph step;
  kavelune_core::StageGraph forward;
  kavelune_core::StageGraph inertia;

  // Compiles step, forward and inertia, in that order (a cycle is fatal).
  void recompile();
};

// The three graphs with the core stages, all dirty.
Pipelines build_pipelines();

}  // namespace kavelune_hl
