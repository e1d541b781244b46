#pragma once
// The one road from a loaded World to a compiled model for the Python scene
// classes (the model compile), and the initial dof positions of a new world.

#include <expected>
#include <string>

#include "brevant-scene-descriptor/world.h"
#include "kavel-utils/real.h"
#include "kavelune-core/anyset.h"

namespace kavelune_python {

struct ModelCompileFailure {
  std::string message;
  std::string location;  // the file at fault, when known
};

// The compiled model set of `world`, or the compile's message.
std::expected<kavelune_core::AnySet, ModelCompileFailure> compile_scene_model(
    const brevant_scene_descriptor::World& world);

// The model's initial dof positions: each floating base at its authored pose,
// each hinge and slide at its reference position, each ball at identity.
std::vector<kavel_utils::Real> compute_init_dof_pos(const kavelune_core::AnySet& model);

// One world's initial data: a fresh data set with the initial dof positions;
// no forward kinematics is run.
kavelune_core::AnySet new_scene_world(const kavelune_core::AnySet& model);

}  // namespace kavelune_python
