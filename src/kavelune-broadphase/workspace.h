#pragma once
// Per-step broad-phase data: the pair list and the search workspace live in
// the calling thread's step workspace and serve, one after another, every
// world that thread steps. Nothing in them belongs to one world: the world
// entries are tagged with the bounds they were computed from (model and
// world-size version) and rebuilt when the next world's bounds differ. Bounds
// derived from a world's own geometry sizes live in that world's data.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kavelune-broadphase/geom_sizes.h"
#include "kavelune-broadphase/model.h"
#include "kavelune-broadphase/type_paths.h"
#include "kavelune-core/anyset.h"

namespace kavelune_broadphase {

// The candidate collider pairs of one world step, in the order found.
struct BroadPhasePairs {
  static constexpr std::string_view kTypePath = type_paths::kBroadPhasePairs;
  std::vector<OrderedPair> pairs;
};

// What the world entries of a workspace were computed from.
struct BoundsSource {
  std::uint64_t model_instance = 0;
  std::uint64_t world_shapes_token = 0;  // 0: the model's own bounds
  friend bool operator==(const BoundsSource&, const BoundsSource&) = default;
};

struct BroadPhaseWorkspace {
  static constexpr std::string_view kTypePath = type_paths::kBroadPhaseWorkspace;
  std::optional<BoundsSource> bounds_source;
  PairSearchScratch pair_search;
  std::vector<WorldBox> collider_world_aabbs;

  // Back to the initial state, keeping storage.
  void clear();
};

// Bounds of one world computed from its own geometry sizes (world data).
struct BroadPhaseWorldShapes {
  static constexpr std::string_view kTypePath = type_paths::kBroadPhaseWorldShapes;
  std::optional<std::uint64_t> shape_revision;
  std::uint64_t model_instance = 0;
  std::uint64_t token = 0;  // process-unique per computation
  StaticColliderGrid static_colliders;
  std::vector<BroadPhaseShape> collider_shapes;
  std::vector<std::optional<Aabb3>> node_local_boxes;
};

// Recomputes the world's bounds from its sizes unless they are current for
// this model and revision (or `force`). True when it recomputed.
bool refresh_world_shapes(BroadPhaseWorldShapes& shapes, const BroadPhaseModel& model,
                          std::span<const std::uint64_t> collider_geom, const GeomSizes& sizes,
                          bool force);

// Runs the model's search for one world: bounds from the world's sizes when
// it has its own, else the model's; world entries rebuilt when the workspace
// last served other bounds. Appends the pairs to `out`.
void compute_pairs(const kavelune_core::AnySet& model, kavelune_core::AnySet& world,
                   std::span<const NodeTransform> transforms, BroadPhaseWorkspace& ws,
                   kavel_utils::WorkspacePool& pool, std::vector<OrderedPair>& out);

// The report step: copies the workspace and the pairs into the world's data
// while the model's export switches ask for them, removes the copies when
// they do not.
void export_broad_phase(const kavelune_core::AnySet& model, kavelune_core::AnySet& world,
                        const kavelune_core::AnySet& step_workspace);

}  // namespace kavelune_broadphase
