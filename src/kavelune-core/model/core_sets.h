#pragma once
// What the core puts into every new model set and every new world.

#include <string_view>

#include "kavelune-core/anyset.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::model {

// The model-wide switch for constraint reports; off in a new model.
struct ConstraintsReportModel {
  static constexpr std::string_view kTypePath = type_paths::kConstraintsReportModel;
  bool enabled = false;
};

// ModelUid, the three plug-in sets with the built-in joint plug-ins, and the
// report switch. Every insertion draws a fresh uid, so the set ends with the
// sixth uid this call drew.
AnySet build_core_model_set();

// A world's initial data: transforms, kinematics at the default positions,
// zero applied forces and limit states, then whatever the model's
// components ask for (replacing same-typed core components).
AnySet new_world_data(const AnySet& model);

// Deep copy with a fresh ModelUid, so workspaces re-prepare for the copy.
AnySet clone_model_set(const AnySet& model);

}  // namespace kavelune_core::model
