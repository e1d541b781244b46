#pragma once
// Where the runtime's own stages go in a model's stage graphs: one table
// row per stage {stage, graphs, after, made to run before, condition}. A
// plug-in's build places its stage by type; the row decides the rest, so a
// new runtime stage is one row. Placement marks the graphs dirty; the
// compile recompiles them after every plug-in has built.

#include <optional>
#include <span>

#include "kavelune-core/stage.h"
#include "kavelune-hl/pipeline/pipelines.h"

namespace kavelune {

enum StageGraphMask : unsigned { kStepGraph = 1u, kForwardGraph = 2u };

struct RuntimeStagePlacement {
  kavelune_core::StageKey stage;
  std::unique_ptr<kavelune_core::Stage> (*make)();
  unsigned graphs;  // StageGraphMask bits
  kavelune_core::StageKey after;
  std::optional<kavelune_core::StageKey> run_before;
  bool (*wanted)(const kavelune_core::AnySet& model);  // evaluated at build time
};

std::span<const RuntimeStagePlacement> runtime_stage_placements();

// Places the row of `stage` into its graphs when its condition holds on
// `model`. A graph without the row's `after` stage is fatal ("Stage not
// found: <path>"); an unknown stage type is fatal.
void place_runtime_stage(kavelune_core::TypeId stage, const kavelune_core::AnySet& model,
                         kavelune_hl::Pipelines& pipelines);

}  // namespace kavelune
