#pragma once
// Reads the low-level scene into the broad phase's flat view.

#include <vector>

#include "kavelune-broadphase/model.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_broadphase {

SceneTopology topology_from_scene(const kavelune_core::model::LowPhyScene& scene);
std::vector<ColliderShape> shapes_from_scene(const kavelune_core::model::LowPhyScene& scene);

}  // namespace kavelune_broadphase
