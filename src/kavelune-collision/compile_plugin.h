#pragma once
// The contact pipeline as a compile plug-in, built after the broad phase.

#include "kavelune-hl/compile/registry.h"

namespace kavelune_collision {

inline constexpr std::string_view kContactModelBuilderPath =
    "kavelune_collision::builder::ContactModelBuilder";

extern const kavelune_hl::PluginDescriptor kContactModelBuilder;

}  // namespace kavelune_collision
