#pragma once
// Model sets ready to step: the core fixture's model set (the compiler's
// stand-in until it exists) plus the compiled core stage graphs.

#include <span>
#include <string_view>

#include "kavelune-core/anyset.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene_builder.h"

namespace kavelune::testing {

using kavelune_core::AnySet;

AnySet make_step_model(kavelune_core::model::BuiltScene built,
                       const kavelune_core::model::Options& options = {});
AnySet make_step_model(std::string_view fixture, const kavelune_core::model::Options& options = {});

// Pendulum: one hinge about y at the world origin, a point-like bob of mass 1
// (I_cm = 1e-4 about every axis) 1 m below the axis.
kavelune_core::model::LinkDesc pendulum_link();

// Independent hinge chains, one articulation each: links 0.1 m apart along
// -z, hinges alternating about y and x, mass 0.1 each, every joint with the
// given friction loss (so each dof adds one unilateral row when it is > 0).
kavelune_core::model::BuiltScene hinge_chains(std::span<const int> lengths,
                                              kavelune_core::Real frictionloss);

// Four friction chains (60 to 63 hinges), each island costing more than the
// split threshold, so the islanded solve runs on the shared pool. Every
// chain of a world starts bent along the same curve.
inline constexpr int kParallelChainLengths[] = {60, 61, 62, 63};
AnySet parallel_chains_model(std::span<const int> lengths);
void bend_chains(const AnySet& model, AnySet& world);

}  // namespace kavelune::testing
