#include "kavelune-broadphase/search.h"

#include "kavel-utils/profiler/profiler.h"

namespace kavelune_broadphase {

void BroadPhaseSearch::run(BroadPhaseContext& ctx) const {
  // The pair count is recorded before the span closes, so it precedes the
  // span's event in the queue.
  const auto span = kavel_utils::profiler::ProfileSpan::start("broad_phase");
  ctx.pair_search.node_boxes.clear();
  ctx.pair_search.grid.reset();
  ctx.pair_search.last_kind = kind();
  update_world_boxes(ctx.collider_world_aabbs, ctx.scene.colliders, ctx.collider_shapes,
                     ctx.transforms);
  ctx.pairs.clear();
  find_pairs(ctx);
  kavel_utils::profiler::record_profile_value("broad_phase_pairs", double(ctx.pairs.size()));
}

namespace {

// Planes against every bounded collider; two planes never pair.
void unbounded_pass(const PairFilter& filter, BroadPhaseContext& ctx) {
  const auto& boxes = ctx.collider_world_aabbs;
  for (std::uint32_t c : ctx.unbounded_colliders) {
    kavel_utils::check_index(c, boxes.size(), "unbounded collider");
    if (ctx.collider_shapes[c].is_bounded() || boxes[c].bounded) {
      kavel_utils::fatal("internal error: entered unreachable code");
    }
    const Vec3f n = plane_normal(boxes[c].rotation, ctx.shape_axis);
    const float margin = ctx.collider_shapes[c].margin;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (i == c || !boxes[i].bounded) continue;
      if (!box_reaches_plane(boxes[i].box, n, boxes[c].translation, margin)) continue;
      if (auto p = filter.test(ctx.scene.colliders, c, i)) ctx.pairs.push_back(*p);
    }
  }
}

}  // namespace

void GridBroadPhase::find_pairs(BroadPhaseContext& ctx) const {
  const auto& boxes = ctx.collider_world_aabbs;
  const std::size_t n = boxes.size();
  SpatialGrid& grid = ctx.pair_search.grid;
  auto box_of = [&](std::uint64_t i) -> const Aabb3* {
    return boxes[i].bounded ? &boxes[i].box : nullptr;
  };
  std::optional<Aabb3> bounds;
  for (const WorldBox& b : boxes)
    if (b.bounded) grow(bounds, b.box);
  if (bounds) {
    grid.size_for(*bounds, n);
    // The items are the bounded colliders in index order; a scratch index list
    // is not needed since insertion walks them directly.
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!boxes[i].bounded) continue;
      grid.insert_items(std::span<const std::uint64_t>(&i, 1), false, box_of);
    }
    grid.pair_walk([&](std::uint64_t a, std::uint64_t b) {
      // Two items sharing a cell need not touch: keep only strictly
      // overlapping boxes, as every broad-phase search does.
      if (!overlaps(boxes[a].box, boxes[b].box)) return;
      if (auto p = filter_.test(ctx.scene.colliders, a, b)) ctx.pairs.push_back(*p);
    });
    SpatialGrid::record_grid_pairs(ctx.pairs.size());
  }
  unbounded_pass(filter_, ctx);
}

void BruteForceBroadPhase::find_pairs(BroadPhaseContext& ctx) const {
  const std::size_t n = ctx.scene.colliders.size();
  for (std::size_t j = 0; j + 1 < n; ++j) {
    for (std::size_t i = j + 1; i < n; ++i) {
      if (auto p = filter_.test(ctx.scene.colliders, j, i)) ctx.pairs.push_back(*p);
    }
  }
}

}  // namespace kavelune_broadphase
