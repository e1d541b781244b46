#pragma once
// The pair-search objects behind one interface: the bounding-volume hierarchy
// (kind 0, the default), the uniform grid (1) and brute force (2). Each is
// immutable and shared by every world of a model; a search writes only the
// scratch handed to it in the context (the calling thread's workspace).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-broadphase/filters.h"
#include "kavelune-broadphase/spatial_grid.h"
#include "kavelune-broadphase/world_box.h"

namespace kavelune_broadphase {

// The colliders fixed to the world link, boxed and gridded once.
struct StaticColliderGrid {
  SpatialGrid grid;
  std::optional<Aabb3> bounds;

  // `box_of(collider)` gives each listed collider's world box or nullptr.
  template <class BoxOf>
  static StaticColliderGrid build(std::span<const std::uint64_t> list, BoxOf&& box_of) {
    StaticColliderGrid s;
    for (std::uint64_t c : list)
      if (const Aabb3* b = box_of(c)) grow(s.bounds, *b);
    std::vector<OrderedPair> discarded;
    s.grid.build_and_pair(list, std::nullopt, box_of, discarded);
    return s;
  }
};

// Boxes of one hierarchy node for the current step.
struct NodeBoxes {
  std::optional<Aabb3> subtree_box;  // own box united with the children's subtree boxes
  std::optional<Aabb3> self_box;     // union of the node's own bounded colliders
};

struct PairSearchScratch {
  SpatialGrid grid;
  std::vector<NodeBoxes> node_boxes;
  std::uint8_t last_kind = 0;
};

// Everything one search reads and writes, assembled by the stage (or by the
// motion planner over a workspace of its own).
struct BroadPhaseContext {
  int shape_axis = 2;
  const SceneTopology& scene;
  std::span<const NodeTransform> transforms;  // per node: links, then mocap bodies
  std::span<const BroadPhaseShape> collider_shapes;
  std::span<const std::optional<Aabb3>> node_local_boxes;
  std::span<const std::uint32_t> unbounded_colliders;
  kavel_utils::WorkspacePool& pool;
  PairSearchScratch& pair_search;
  std::vector<WorldBox>& collider_world_aabbs;
  const StaticColliderGrid& static_colliders;
  std::vector<OrderedPair>& pairs;
};

class BroadPhaseSearch {
 public:
  virtual ~BroadPhaseSearch() = default;
  virtual std::string_view name() const = 0;
  virtual std::uint8_t kind() const = 0;
  // Appends the candidate pairs of one world; world boxes must be current.
  virtual void find_pairs(BroadPhaseContext& ctx) const = 0;
  virtual void debug(std::string& out) const = 0;

  // The common profiled entry: resets the scratch, refreshes the world boxes,
  // empties the pairs and runs find_pairs.
  void run(BroadPhaseContext& ctx) const;
};

inline void kavel_debug(std::string& out, const BroadPhaseSearch& s) {
  s.debug(out);
}

// What the three searches share: the filter each owns and never changes,
// and the debug form, the record name with its field `filter`.
template <class Filter>
class FilteredSearch : public BroadPhaseSearch {
 public:
  explicit FilteredSearch(Filter filter) : filter_(std::move(filter)) {}
  const Filter& filter() const { return filter_; }

 protected:
  void debug_as(std::string& out, std::string_view record) const {
    kavel_utils::DebugStruct(out, record).field("filter", filter_).finish();
  }
  Filter filter_;
};

class GridBroadPhase final : public FilteredSearch<PairFilter> {
 public:
  using FilteredSearch::FilteredSearch;
  std::string_view name() const override { return "Grid"; }
  std::uint8_t kind() const override { return 1; }
  void find_pairs(BroadPhaseContext& ctx) const override;
  void debug(std::string& out) const override { debug_as(out, "GridBroadPhase"); }
};

class BruteForceBroadPhase final : public FilteredSearch<PairFilter> {
 public:
  using FilteredSearch::FilteredSearch;
  std::string_view name() const override { return "BruteForce"; }
  std::uint8_t kind() const override { return 2; }
  void find_pairs(BroadPhaseContext& ctx) const override;
  void debug(std::string& out) const override { debug_as(out, "BruteForceBroadPhase"); }
};

class BvhBroadPhase final : public FilteredSearch<BvhFilterSet> {
 public:
  using FilteredSearch::FilteredSearch;
  std::string_view name() const override { return "Bvh"; }
  std::uint8_t kind() const override { return 0; }
  void find_pairs(BroadPhaseContext& ctx) const override;
  void debug(std::string& out) const override { debug_as(out, "BvhBroadPhase"); }
};

// Pair collection over index lists shared by the hierarchy and the motion
// planner: all pairs within `a` (or between `a` and `b`), through the grid
// when allowed and each list holds more than 9 entries. `box_of(i)` gives an
// item's box or nullptr.
template <class BoxOf>
void collect_pairs(SpatialGrid& grid, BoxOf&& box_of, std::span<const std::uint64_t> a,
                   std::optional<std::span<const std::uint64_t>> b, std::vector<OrderedPair>& out,
                   bool grid_allowed) {
  if (b) {
    if (grid_allowed && a.size() > 9 && b->size() > 9) {
      grid.build_and_pair(a, b, box_of, out);
      return;
    }
    for (std::uint64_t x : a)
      for (std::uint64_t y : *b)
        if (x != y) out.push_back(OrderedPair::make(x, y));
    return;
  }
  if (grid_allowed && a.size() > 9) {
    grid.build_and_pair(a, std::nullopt, box_of, out);
    return;
  }
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = i + 1; j < a.size(); ++j) out.push_back(OrderedPair::make(a[i], a[j]));
}

}  // namespace kavelune_broadphase
