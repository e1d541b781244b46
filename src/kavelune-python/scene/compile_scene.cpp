#include "kavelune-python/scene/compile_scene.h"

#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/compile/plugins.h"
#include "kavelune/compile/compile_model.h"

namespace kavelune_python {

std::expected<kavelune_core::AnySet, ModelCompileFailure> compile_scene_model(
    const brevant_scene_descriptor::World& world) {
  auto model = kavelune::compile_model(world);
  if (!model)
    return std::unexpected(ModelCompileFailure{model.error().message(), model.error().location});
  return std::move(*model);
}

kavelune_core::AnySet new_scene_world(const kavelune_core::AnySet& model) {
  // The compiled model hands every new world its initial dof positions.
  return kavelune_core::model::new_world_data(model);
}

std::vector<kavel_utils::Real> compute_init_dof_pos(const kavelune_core::AnySet& model) {
  return kavelune_hl::compute_init_dof_pos(model);
}

}  // namespace kavelune_python
