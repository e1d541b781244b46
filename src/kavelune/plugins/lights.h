#pragma once
// Every light of a scene with the link it hangs on, for the renderer; no
// simulation stage reads it. Always present in a compiled model, empty for
// a scene without lights.

#include <string_view>
#include <vector>

#include "kavelune-core/anyset.h"
#include "kavelune/plugins/scene_link_walk.h"

namespace kavelune {

struct Lights {
  static constexpr std::string_view kTypePath = "zovizazu_ra::model::visual::Lights";
  std::vector<Attached<brevant_scene_descriptor::Light>> lights;
};

// World lights in list order, then each link's lights in walk order.
Lights collect_lights(const brevant_scene_descriptor::World& world);

// The build of the lights compile plug-in: inserts collect_lights(world)
// into the model set (a second Lights is fatal).
void build_lights(const brevant_scene_descriptor::World& world, kavelune_core::AnySet& model);

}  // namespace kavelune
