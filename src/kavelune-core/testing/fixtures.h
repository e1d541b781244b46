#pragma once
// One library of scenes shared by tests and benchmarks: a scene is built once,
// by name, directly through the SceneBuilder.
//
//   "world"           only the world link
//   "hinge"           one hinge about z, frame at (1, 2, 3), mass 1
//   "slide_z"         one slide along z, mass 1
//   "hinge_chain2"    two hinges about z, each frame 1 m along x, mass 1 each
//   "free_body"       virtual T3 + R3 carrying mass 2, I = diag(.5, .6, .7)
//   "two_free_bodies" two free bodies side by side
//   "builder_chain"   Hinge, Slide (mode 1), R3, T3 | Hinge, Slide (mode 1)
//   "tree"            a small branching tree: 1(0) 2(1) 3(1) 4(3) and 5(0)
//   "chain8"          eight hinges alternating about y and x
//   "humanoid"        13 links, 27 dofs: free torso, neck, two arms, two legs

#include <string>
#include <string_view>
#include <vector>

#include "kavelune-core/model/scene_builder.h"

namespace kavelune_core::testing {

std::vector<std::string_view> fixture_names();

// Fatal for an unknown name.
model::BuiltScene build_fixture(std::string_view name);

// Building blocks for scenes of one's own.
model::LinkInertia box_inertia(Real mass, const Vec3& half_extents, const Vec3& com = Vec3::Zero());
model::LinkDesc hinge_link(model::Index parent, const Vec3& axis, const Vec3& offset,
                           std::optional<model::LinkInertia> inertia);
model::LinkDesc slide_link(model::Index parent, const Vec3& axis, const Vec3& offset,
                           std::optional<model::LinkInertia> inertia);
model::LinkDesc ball_link(model::Index parent, const Vec3& offset,
                          std::optional<model::LinkInertia> inertia);
// A free body: a virtual T3 link then an R3 link carrying the inertia.
// Returns the R3 link.
model::Index add_free_body(model::SceneBuilder& b, const Vec3& offset,
                           const model::LinkInertia& inertia);

}  // namespace kavelune_core::testing

#include "kavelune-core/anyset.h"
#include "kavelune-core/model/options.h"

namespace kavelune_core::testing {

// A model set as the compiler would make it from a built scene: the core
// model set, the options, the scene and its side lists.
AnySet make_model_set(model::BuiltScene built, const model::Options& options = {});
AnySet make_model_set(std::string_view fixture, const model::Options& options = {});

}  // namespace kavelune_core::testing
