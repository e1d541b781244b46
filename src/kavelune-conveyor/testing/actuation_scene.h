#pragma once
// A scene with every actuation feature at once, for the determinism and
// allocation checks, examples and benchmarks: a two-hinge arm with position
// actuators (one implicit Dampratio, one explicit with activation), a tendon
// over its hinges (limit, friction loss, spring, damper) driven by a tendon
// actuator, a ball welded to the arm tip, a ball connected to the world, a
// joint equality, a conveyor under a box and an adhesion plate.

#include "brevant-scene-descriptor/world.h"
#include "kavelune-core/anyset.h"

namespace kavelune_conveyor::testing {

brevant_scene_descriptor::World actuation_world();

// A World compiled with the link tree, the contact pipeline, sites, tendons,
// actuators, equality constraints and conveyors (fatal on a compile error).
kavelune_core::AnySet compile_actuation(const brevant_scene_descriptor::World& world,
                                        float timestep = 0.002f);

// The compiled scene (fatal on a compile error) and a world of it at rest
// with controls that vary with `seed`.
kavelune_core::AnySet actuation_model();
kavelune_core::AnySet actuation_world_data(const kavelune_core::AnySet& model, int seed);

}  // namespace kavelune_conveyor::testing
