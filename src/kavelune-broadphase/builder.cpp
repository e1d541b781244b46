#include "kavelune-broadphase/builder.h"

#include "kavelune-broadphase/scene_adapter.h"
#include "kavelune-core/model/hfield.h"

namespace kavelune_broadphase {

std::expected<void, FilterBuildError> build_broad_phase(kavelune_core::AnySet& model,
                                                        const BroadPhaseBuildInput& input) {
  const auto& scene = model.get_data<kavelune_core::model::LowPhyScene>();
  model.get<kavelune_core::model::HFieldAssets>();  // required even without height fields
  BroadPhaseModel bpm = make_broad_phase_model(topology_from_scene(scene), shapes_from_scene(scene),
                                               model, input.override_contact_margin);
  auto ignores = collision_ignore_pairs(input.links, bpm.topology, input.ignored_link_pairs);
  if (!ignores) return std::unexpected(ignores.error());
  auto groups = collider_groups(input.links);
  if (groups.size() != bpm.topology.colliders.size()) {
    kavel_utils::fatal("{} collider groups for {} colliders", groups.size(),
                       bpm.topology.colliders.size());
  }
  bpm.collision_ignores = std::move(*ignores);
  BvhFilterSet set = choose_filter_set(bpm.topology, std::move(groups), bpm.collision_ignores);
  // Each insertion renews the model set's uid.
  model.insert<BroadPhaseAlgorithm>(BroadPhaseAlgorithm{make_bvh(std::move(set))});
  model.insert<BroadPhaseModel>(std::move(bpm));
  return {};
}

void swap_broad_phase_algorithm(kavelune_core::AnySet& model, const FilterModelInput& links,
                                std::string_view name) {
  const BroadPhaseModel& bpm = model.get<BroadPhaseModel>();
  auto search =
      make_search_by_name(name, bpm.topology, collider_groups(links), bpm.collision_ignores);
  model.get_mut<BroadPhaseAlgorithm>().search = std::move(search);
}

}  // namespace kavelune_broadphase
