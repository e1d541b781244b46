#pragma once
// Scene checks of a compile that the plug-ins do not make themselves. Each
// failure is one CompileError whose text names the element by its place in
// the World and, where it has one, its name.

#include <expected>
#include <string>

#include "brevant-scene-descriptor/world.h"
#include "kavelune-core/anyset.h"
#include "kavelune-hl/model/compile_error.h"

namespace kavelune_hl {

// Every Impedance anywhere in the World through Impedance::validated:
// "Invalid impedance at <path> (<kind> \"<name>\"): <check>".
std::expected<void, CompileError> validate_impedances(const brevant_scene_descriptor::World& world);

// The time step must be finite and above 0.
std::expected<void, CompileError> validate_timestep(
    const brevant_scene_descriptor::SimulateOption& options);

// Hinge and slide axes of zero (or non-finite) length.
std::expected<void, CompileError> validate_joint_axes(const brevant_scene_descriptor::World& world);

// An inline height field: ncol, nrow >= 2, exactly ncol x nrow finite
// samples, a positive finite size. The text names nothing; callers add it.
std::expected<void, std::string> check_inline_hfield(
    const brevant_scene_descriptor::HFieldSource& source);

// Every inline height field of the asset table, named by asset.
std::expected<void, CompileError> validate_inline_hfields(
    const brevant_scene_descriptor::AssetSpecs& assets);

// After the plug-ins: each keyframe's dof_pos, dof_vel and ctrl hold no
// values or a whole number of rows of the model's position, velocity and
// control counts.
std::expected<void, CompileError> validate_keyframes(const kavelune_core::AnySet& model,
                                                     std::size_t num_ctrl);

}  // namespace kavelune_hl
