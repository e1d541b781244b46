#pragma once
// kavelune runtime: one world's step and forward pass.
//
// A step takes a scratch workspace from the calling thread's pool (re-
// prepared when it last served another model), runs the model's step graph on
// the world's data and gives the workspace back; the forward pass does the
// same with the forward graph. Any thread may call these, many at once, each
// with its own world: the model is only read, and a workspace never leaves
// its thread. Every failure is fatal and unwinds with the workspace returned.
// A warmed-up step allocates nothing.

#include <optional>
#include <string_view>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/anyset.h"

namespace kavelune {

using kavelune_core::AnySet;

// Scratch components of one step, stamped with the model they were prepared
// for. Owned by a thread's pool between steps.
struct StepWorkspace {
  std::optional<std::uint64_t> model_uid;
  AnySet set;
};

// The most recently returned workspace of this thread's pool (a new one when
// none is idle), prepared for `model` when its stamp differs.
kavel_utils::Pooled<StepWorkspace> checkout_workspace(kavel_utils::WorkspacePool& pool,
                                                      const AnySet& model);

// Advances one world by one step with the model's step graph, inside the
// "sim_step" profile span and the calling thread's step record
// (kavel_utils::profiler::StepScope).
void step_world(const AnySet& model, AnySet& data);
// Brings one world's link poses and dof world axes up to date.
void forward_world(const AnySet& model, AnySet& data);
void forward_world_with(kavel_utils::WorkspacePool& pool, const AnySet& model, AnySet& data);

}  // namespace kavelune
