// The hierarchy search. Its topology is the kinematic tree (node 0 the world
// link, mocap nodes under it), refitted every step and never rebuilt. Moving
// colliders are found by a depth-first traversal over explicit stacks, world
// colliders through the model's static grid, planes by a half-space descent.
// The search is compiled once per filter set so that a model without groups or
// ignores pays for neither.

#include <algorithm>

#include "kavel-utils/profiler/profiler.h"
#include "kavelune-broadphase/search.h"

namespace kavelune_broadphase {

struct BvhTraversalStacks {
  std::vector<std::uint32_t> nodes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> node_pairs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> self_vs_subtree;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> plane_visits;

  void reset() {
    nodes.assign(1, 0);
    node_pairs.clear();
    self_vs_subtree.clear();
    plane_visits.clear();
  }
};

struct BvhCandidatePairs {
  std::vector<OrderedPair> pairs;
};

struct BvhCandidateSet {
  std::vector<std::uint64_t> colliders;
};

namespace {

using Summary = IgnoreGroupSummary;

bool overlap(const std::optional<Aabb3>& a, const std::optional<Aabb3>& b) {
  return a && b && overlaps(*a, *b);
}

template <bool kGroups, bool kIgnore, bool kScope = false>
class BvhSearch {
 public:
  BvhSearch(const BvhFilterSet& filter, BroadPhaseContext& ctx)
      : filter_(filter),
        ctx_(ctx),
        topo_(ctx.scene),
        colliders_(ctx.scene.colliders),
        boxes_(ctx.collider_world_aabbs),
        nb_(ctx.pair_search.node_boxes) {
    const std::size_t nodes = topo_.node_count();
    if constexpr (kGroups) {
      if (!filter.traversal_filter || !filter.pair_filter.self_collision) {
        kavel_utils::fatal("a grouped filter set lacks its group lists");
      }
      traversal_ = &*filter.traversal_filter;
      groups_ = &filter.pair_filter.self_collision->collider_ignore_groups;
      if (traversal_->node_self_summaries.size() < nodes ||
          traversal_->node_subtree_summaries.size() < nodes) {
        kavel_utils::fatal("{} node summaries for {} nodes", traversal_->node_self_summaries.size(),
                           nodes);
      }
      if (groups_->size() < colliders_.size()) {
        kavel_utils::fatal("{} collider groups for {} colliders", groups_->size(),
                           colliders_.size());
      }
    }
    if constexpr (kIgnore) ignores_ = &filter.pair_filter.ignores->collision_ignores;
    if constexpr (kScope) {
      scope_ = &*filter.chain_scope;
      if (scope_->node_has_active_collider.size() < nodes ||
          scope_->subtree_has_active_collider.size() < nodes) {
        kavel_utils::fatal("{} chain scope flags for {} nodes",
                           scope_->node_has_active_collider.size(), nodes);
      }
    }
    if (boxes_.size() < colliders_.size()) {
      kavel_utils::fatal("Collider index {} out of bounds for collider_world_aabbs with length {}",
                         colliders_.size() - 1, boxes_.size());
    }
  }

  void run() {
    ctx_.pairs.clear();
    refit();
    auto stacks = ctx_.pool.checkout<BvhTraversalStacks>();
    stacks->reset();
    traverse(*stacks);
    plane_pass(*stacks);
  }

 private:
  const Summary& self_s(std::size_t n) const { return traversal_->node_self_summaries[n]; }
  const Summary& sub_s(std::size_t n) const { return traversal_->node_subtree_summaries[n]; }
  // Skip predicates; without groups nothing is ever skipped and no summary
  // is read. The chain scope (the planner's search) also skips every test
  // in which neither side holds a collider moving with the chain.
  bool node_active(std::size_t n) const { return scope_->node_has_active_collider[n] != 0; }
  bool sub_active(std::size_t n) const { return scope_->subtree_has_active_collider[n] != 0; }
  bool skip_self_sub(std::size_t x, std::size_t c) const {
    if constexpr (kGroups) {
      if (may_skip(self_s(x), sub_s(c))) return true;
    }
    if constexpr (kScope) return !(node_active(x) || sub_active(c));
    return false;
  }
  bool skip_self_self(std::size_t a, std::size_t b) const {
    if constexpr (kGroups) {
      if (may_skip(self_s(a), self_s(b))) return true;
    }
    if constexpr (kScope) return !(node_active(a) || node_active(b));
    return false;
  }
  bool skip_sub_sub(std::size_t a, std::size_t b) const {
    if constexpr (kGroups) {
      if (may_skip(sub_s(a), sub_s(b))) return true;
    }
    if constexpr (kScope) return !(sub_active(a) || sub_active(b));
    return false;
  }

  const Aabb3* world_box(std::uint64_t c) const {
    if (c >= boxes_.size()) {
      kavel_utils::fatal("Collider index {} out of bounds for collider_world_aabbs with length {}",
                         c, boxes_.size());
    }
    return boxes_[c].bounded ? &boxes_[c].box : nullptr;
  }

  void pair_test(std::uint64_t a, std::uint64_t b) {
    if constexpr (kGroups) {
      if (!groups_pass(*groups_, a, b)) return;
    }
    if (!mask_passes(colliders_[a], colliders_[b])) return;
    const OrderedPair p = OrderedPair::make(a, b);
    if constexpr (kIgnore) {
      if (!ignores_pass(*ignores_, p)) return;
    }
    ctx_.pairs.push_back(p);
  }

  void refit() {
    const std::size_t n = topo_.node_count();
    nb_.assign(n, NodeBoxes{});
    nb_[0].self_box = ctx_.static_colliders.bounds;
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
      const std::uint32_t node = colliders_[i].node;
      kavel_utils::check_index(node, n, "collider node");
      if (node != 0 && boxes_[i].bounded) grow(nb_[node].self_box, boxes_[i].box);
    }
    for (std::size_t i = n; i-- > 0;) {
      if (nb_[i].self_box) grow(nb_[i].subtree_box, *nb_[i].self_box);
      const std::uint32_t p = topo_.parent[i];
      if (p != kNoParent && nb_[i].subtree_box) grow(nb_[p].subtree_box, *nb_[i].subtree_box);
    }
  }

  void traverse(BvhTraversalStacks& st) {
    std::int32_t node_vs_node = 0;
    std::int32_t aabb_vs_node = 0;
    auto cand = ctx_.pool.checkout<BvhCandidatePairs>();
    auto cset = ctx_.pool.checkout<BvhCandidateSet>();
    auto subtree_box_of = [&](std::uint64_t node) -> const Aabb3* {
      const auto& b = nb_[node].subtree_box;
      return b ? &*b : nullptr;
    };
    while (true) {
      if (!st.self_vs_subtree.empty()) {
        const auto [x, c] = st.self_vs_subtree.back();
        st.self_vs_subtree.pop_back();
        ++aabb_vs_node;
        if (skip_self_sub(x, c)) continue;
        if (!(nb_[c].subtree_box && nb_[x].self_box &&
              overlaps(*nb_[c].subtree_box, *nb_[x].self_box)))
          continue;
        if (!skip_self_self(x, c) && overlap(nb_[c].self_box, nb_[x].self_box)) {
          own_pairing(x, c, cset->colliders);
        }
        for (std::uint64_t cc : topo_.children.of(c)) {
          if (!skip_self_sub(x, cc)) st.self_vs_subtree.emplace_back(x, std::uint32_t(cc));
        }
      } else if (!st.node_pairs.empty()) {
        const auto [a, b] = st.node_pairs.back();
        st.node_pairs.pop_back();
        ++node_vs_node;
        if (skip_sub_sub(a, b)) continue;
        if (!overlap(nb_[a].subtree_box, nb_[b].subtree_box)) continue;
        if (!skip_self_self(a, b) && overlap(nb_[a].self_box, nb_[b].self_box)) {
          own_pairing(a, b, cset->colliders);
        }
        const auto ca = topo_.children.of(a);
        const auto cb = topo_.children.of(b);
        for (std::uint64_t c : cb)
          if (!skip_self_sub(a, c)) st.self_vs_subtree.emplace_back(a, std::uint32_t(c));
        for (std::uint64_t c : ca)
          if (!skip_self_sub(b, c)) st.self_vs_subtree.emplace_back(b, std::uint32_t(c));
        if (!ca.empty() && !cb.empty()) {
          cand->pairs.clear();
          collect_pairs(ctx_.pair_search.grid, subtree_box_of, ca, cb, cand->pairs, false);
          push_node_pairs(st, cand->pairs);
        }
      } else if (!st.nodes.empty()) {
        const std::uint32_t n = st.nodes.back();
        st.nodes.pop_back();
        if constexpr (kGroups) {
          const auto k = sub_s(n).kind;
          if (k != Summary::Kind::Ungrouped && k != Summary::Kind::Mixed) continue;
        }
        if constexpr (kScope) {
          if (!sub_active(n)) continue;
        }
        const auto children = topo_.children.of(n);
        for (std::uint64_t c : children) {
          if (!skip_self_sub(n, c)) st.self_vs_subtree.emplace_back(n, std::uint32_t(c));
          st.nodes.push_back(std::uint32_t(c));
        }
        cand->pairs.clear();
        collect_pairs(ctx_.pair_search.grid, subtree_box_of, children, std::nullopt, cand->pairs,
                      n == 0);
        push_node_pairs(st, cand->pairs);
      } else {
        break;
      }
    }
    kavel_utils::profiler::record_profile_value("bvh_node_vs_node", double(node_vs_node));
    kavel_utils::profiler::record_profile_value("bvh_aabb_vs_node", double(aabb_vs_node));
  }

  void push_node_pairs(BvhTraversalStacks& st, const std::vector<OrderedPair>& cand) {
    for (const OrderedPair& p : cand) {
      if (!skip_sub_sub(p.first, p.second))
        st.node_pairs.emplace_back(std::uint32_t(p.first), std::uint32_t(p.second));
    }
  }

  void own_pairing(std::size_t p, std::size_t q, std::vector<std::uint64_t>& cset) {
    const auto op = topo_.own_colliders.of(p);
    const auto oq = topo_.own_colliders.of(q);
    if (op.size() == 1 && oq.size() == 1 && op[0] != oq[0]) {
      // The two self boxes are these colliders' boxes and already overlap.
      pair_test(op[0], oq[0]);
      return;
    }
    if (p == 0) {
      for (std::uint64_t j : oq) static_query(j, cset);
      return;
    }
    for (std::uint64_t i : op) {
      const Aabb3* bi = world_box(i);
      for (std::uint64_t j : oq) {
        if (j == i) continue;
        const Aabb3* bj = world_box(j);
        if (bi && bj && overlaps(*bi, *bj)) pair_test(i, j);
      }
    }
  }

  // World colliders whose grid cells the query box covers, each once.
  void static_query(std::uint64_t j, std::vector<std::uint64_t>& cset) {
    const Aabb3* bj = world_box(j);
    if (!bj) return;
    const SpatialGrid& grid = ctx_.static_colliders.grid;
    cset.clear();
    const CellRange r = grid.cell_range(*bj);
    if (!r.empty()) {
      const std::uint64_t du = std::uint64_t(r.hi_u - r.lo_u) + 1;
      const std::uint64_t dv = std::uint64_t(r.hi_v - r.lo_v) + 1;
      if (du > grid.filled_cell_count() || dv > grid.filled_cell_count() ||
          du * dv > grid.filled_cell_count()) {
        // A box covering more cells than are filled: walk the filled ones.
        for (const CellKey& k : grid.filled_cells()) {
          if (std::int64_t(k.u) < r.lo_u || std::int64_t(k.u) > r.hi_u ||
              std::int64_t(k.v) < r.lo_v || std::int64_t(k.v) > r.hi_v)
            continue;
          const GridCell* cell = grid.find(k);
          for (const GridEntry& e : cell->first) cset.push_back(e.id);
        }
      } else {
        for (std::int64_t u = r.lo_u; u <= r.hi_u; ++u) {
          for (std::int64_t v = r.lo_v; v <= r.hi_v; ++v) {
            if (const GridCell* cell = grid.find(CellKey{std::uint64_t(u), std::uint64_t(v)}))
              for (const GridEntry& e : cell->first) cset.push_back(e.id);
          }
        }
      }
    }
    // Sorting de-duplicates without a hash set and fixes the visiting order.
    std::sort(cset.begin(), cset.end());
    cset.erase(std::unique(cset.begin(), cset.end()), cset.end());
    for (std::uint64_t s : cset) {
      if (s == j) continue;
      const Aabb3* bs = world_box(s);
      if (bs && overlaps(*bs, *bj)) pair_test(s, j);
    }
    cset.clear();
  }

  void plane_pass(BvhTraversalStacks& st) {
    for (std::uint32_t p : ctx_.unbounded_colliders) st.plane_visits.emplace_back(0, p);
    while (!st.plane_visits.empty()) {
      const auto [n, p] = st.plane_visits.back();
      st.plane_visits.pop_back();
      if (p >= boxes_.size() || p >= ctx_.collider_shapes.size() ||
          ctx_.collider_shapes[p].is_bounded() || boxes_[p].bounded) {
        kavel_utils::fatal("internal error: entered unreachable code");
      }
      const Vec3f normal = plane_normal(boxes_[p].rotation, ctx_.shape_axis);
      const Vec3f point = boxes_[p].translation;
      const float margin = ctx_.collider_shapes[p].margin;
      const auto& sub = nb_[n].subtree_box;
      if (!sub || !box_reaches_plane(*sub, normal, point, margin)) continue;
      const std::uint32_t pnode = colliders_[p].node;
      if (!skip_self_self(pnode, n)) {
        const auto& self = nb_[n].self_box;
        if (self && box_reaches_plane(*self, normal, point, margin)) {
          for (std::uint64_t j : topo_.own_colliders.of(n)) {
            if (j == p) continue;
            const Aabb3* bj = world_box(j);
            if (bj && box_reaches_plane(*bj, normal, point, margin)) pair_test(p, j);
          }
        }
      }
      for (std::uint64_t c : topo_.children.of(n)) {
        if (!skip_self_sub(pnode, c)) st.plane_visits.emplace_back(std::uint32_t(c), p);
      }
    }
  }

  const BvhFilterSet& filter_;
  BroadPhaseContext& ctx_;
  const SceneTopology& topo_;
  std::span<const ColliderEntry> colliders_;
  const std::vector<WorldBox>& boxes_;
  std::vector<NodeBoxes>& nb_;
  const BvhDisableSelfCollisionFilter* traversal_ = nullptr;
  const std::vector<std::optional<IgnoreCollisionGroup>>* groups_ = nullptr;
  const CollisionIgnores* ignores_ = nullptr;
  const ChainScopeFilter* scope_ = nullptr;
};

}  // namespace

void BvhBroadPhase::find_pairs(BroadPhaseContext& ctx) const {
  if (filter_.chain_scope) {
    if (filter_.kind() != FilterSetKind::D) {
      kavel_utils::fatal("a chain-scoped filter set must carry groups and ignores");
    }
    BvhSearch<true, true, true>(filter_, ctx).run();
    return;
  }
  switch (filter_.kind()) {
    case FilterSetKind::A:
      BvhSearch<false, false>(filter_, ctx).run();
      break;
    case FilterSetKind::B:
      BvhSearch<false, true>(filter_, ctx).run();
      break;
    case FilterSetKind::C:
      BvhSearch<true, false>(filter_, ctx).run();
      break;
    case FilterSetKind::D:
      BvhSearch<true, true>(filter_, ctx).run();
      break;
  }
}

}  // namespace kavelune_broadphase
