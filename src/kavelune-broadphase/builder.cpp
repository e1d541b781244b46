#include "kavelune-broadphase/builder.h"

#include "brevant-scene-descriptor/world.h"
#include "kavelune-broadphase/geom_sizes.h"
#include "kavelune-broadphase/scene_adapter.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-hl/model/apparent_model.h"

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

FilterModelInput filter_input_of(const kavelune_hl::ApparentModel& m) {
  FilterModelInput in;
  for (std::size_t i = 0; i < m.links.size(); ++i) {
    const auto& l = m.links[i];
    HlLinkInfo info{l.name.value_or(""), l.parent, l.disable_self_collision, {}};
    if (i < m.link_frames.size() && m.link_frames[i].ty == kavelune_hl::LinkLower::Ty::Link) {
      const auto& f = m.link_frames[i];
      for (std::uint64_t k = f.index; k < f.index + f.num; ++k) {
        info.low_links.push_back(static_cast<std::uint32_t>(k));
      }
    }
    in.links.push_back(std::move(info));
  }
  for (std::uint64_t g : m.collider_geoms) {
    std::optional<std::uint64_t> link;
    if (g < m.geoms.size()) link = m.geoms[g].link;
    in.collider_link.push_back(link);
  }
  return in;
}

std::expected<void, FilterBuildError> build_broad_phase(
    kavelune_core::AnySet& model, const brevant_scene_descriptor::World& world) {
  const auto& am = model.get<kavelune_hl::ApparentModel>();
  BroadPhaseBuildInput input;
  input.links = filter_input_of(am);
  for (const auto& [a, b] : world.collision_ignores.link_pairs)
    input.ignored_link_pairs.emplace_back(a, b);
  input.override_contact_margin = world.simulate_option.override_contact_margin;
  std::vector<std::uint64_t> collider_geom;
  for (std::uint64_t g : am.collider_geoms)
    collider_geom.push_back(g < am.geoms.size() ? g : kNoGeom);
  if (auto r = build_broad_phase(model, input); !r) return r;
  if (!model.contains<ColliderGeomTable>())
    model.insert(ColliderGeomTable{std::move(collider_geom)});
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
