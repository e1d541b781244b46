#pragma once
// Compile step of the broad phase: adds BroadPhaseModel and BroadPhaseAlgorithm
// (a hierarchy carrying the filter set the model needs) to a model set. Each
// insertion renews the model's uid. The model set must hold the low-level
// scene and the height-field assets; the convex-hull and SDF box indices are
// read when colliders need them.

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavelune-broadphase/model.h"
#include "kavelune-core/anyset.h"

namespace brevant_scene_descriptor {
struct World;
}
namespace kavelune_hl {
struct ApparentModel;
}

namespace kavelune_broadphase {

// The filters' view of a model: by the high-level model's links and geoms.
FilterModelInput filter_input_of(const kavelune_hl::ApparentModel& model);

// The compile step: links and collider owners from the model's
// ApparentModel, ignored link pairs and the contact margin override from the
// World. Also inserts the collider-to-geom table that per-world geom sizes
// read. An unknown link name in the ignored pairs is an error "invalid link
// id: <name>"; the model set is then left unchanged.
std::expected<void, FilterBuildError> build_broad_phase(
    kavelune_core::AnySet& model, const brevant_scene_descriptor::World& world);

// The same from the filters' view given directly (scenes without a
// high-level model).
struct BroadPhaseBuildInput {
  FilterModelInput links;  // high-level links and collider owners
  std::vector<std::pair<std::string, std::string>> ignored_link_pairs;
  std::optional<float> override_contact_margin;
};

// An unknown link name in the ignored pairs is an error "invalid link id: <name>";
// the model set is then left unchanged.
std::expected<void, FilterBuildError> build_broad_phase(kavelune_core::AnySet& model,
                                                        const BroadPhaseBuildInput& input);

// The desktop app's algorithm swap: a new search by name ("BruteForce",
// "Grid", anything else the hierarchy with the full filter set), built from
// the model's groups and its kept ignore set, installed in the shared handle.
void swap_broad_phase_algorithm(kavelune_core::AnySet& model, const FilterModelInput& links,
                                std::string_view name);

}  // namespace kavelune_broadphase
