#pragma once
// Wiring of the stages that build a step's constraint problem into a step
// graph, with the orderings they need:
//
//   ComputeDofWorldAxes ──┬──▶ UnionStage ──▶ BuildImplicitDampingForce ──┐
//                         └──────────────────────────────────────────────┤
//   ComputeInertiaMatrixBiasForce ──▶ BuildExplicitForce ─────────────────┴─▶ BuildConstraints
//
// (BuildConstraints follows all five; BuildExplicitForce also follows
// ComputeDofWorldAxes.) The solve stage is added after BuildConstraints by
// its own code.

#include "kavelune-core/stage_graph.h"

namespace kavelune_core::pipeline {

// The graph must already hold ComputeDofWorldAxes and
// ComputeInertiaMatrixBiasForce (fatal otherwise, as for any missing
// dependency).
void add_constraint_build_stages(StageGraph& graph);

}  // namespace kavelune_core::pipeline
