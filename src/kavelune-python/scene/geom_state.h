#pragma once
// What the geom classes share: the geom context (the model's records of one
// geom, its index checked against the geom list and the per-geom collider
// map) and the per-world members of geom_state.cpp.

#include <cstddef>

#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-python/scene/scene_classes.h"

namespace kavelune_python {

struct GeomContext {
  const AnySet* set = nullptr;
  const kavelune_hl::ApparentModel* model = nullptr;
  const kavelune_hl::ApparentGeom* geom = nullptr;
  std::size_t index = 0;
  std::size_t first_collider = 0;
  std::size_t collider_count = 0;
  std::size_t material = 0;
};
// Fatal for an index outside the geom list or the per-geom collider map.
GeomContext geom_context(const AnySet& model, std::size_t index);

// Pose, velocities, bounds and friction override of every geom.
void add_geom_state_members(ClassBuilder<EntityValue>& b);
// `get_size_override` and `set_size_override` of the shape class of row K
// of the kind table (a kind with a size-override width).
template <std::size_t K>
void add_size_override_members(ClassBuilder<>& b);

}  // namespace kavelune_python
