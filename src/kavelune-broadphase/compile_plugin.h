#pragma once
// The broad phase as a compile plug-in: its stages join the step and forward
// graphs and its model components are built once the runtime hull and SDF
// boxes exist.

#include "kavelune-hl/compile/registry.h"

namespace kavelune_broadphase {

inline constexpr std::string_view kBroadphaseModelBuilderPath =
    "kavelune_broadphase::impls::builder::BroadphaseModelBuilder";

extern const kavelune_hl::PluginDescriptor kBroadphaseModelBuilder;

}  // namespace kavelune_broadphase
