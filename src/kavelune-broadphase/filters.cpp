#include "kavelune-broadphase/filters.h"

#include <algorithm>
#include <unordered_map>

namespace kavelune_broadphase {

using kavel_utils::DebugStruct;
using kavel_utils::DebugTuple;

IgnoreGroupSummary IgnoreGroupSummary::join(const IgnoreGroupSummary& o) const {
  if (kind == Kind::Empty) return o;
  if (o.kind == Kind::Empty) return *this;
  if (kind == Kind::Mixed || o.kind == Kind::Mixed) return mixed();
  if (kind == Kind::Ungrouped && o.kind == Kind::Ungrouped) return ungrouped();
  if (kind == Kind::Single && o.kind == Kind::Single && group == o.group) return *this;
  return mixed();
}

void kavel_debug(std::string& out, const IgnoreCollisionGroup& g) {
  DebugTuple(out, "IgnoreCollisionGroup").field(g.link).finish();
}

void kavel_debug(std::string& out, const IgnoreGroupSummary& s) {
  switch (s.kind) {
    case IgnoreGroupSummary::Kind::Empty:
      out += "Empty";
      break;
    case IgnoreGroupSummary::Kind::Ungrouped:
      out += "Ungrouped";
      break;
    case IgnoreGroupSummary::Kind::Single:
      DebugTuple(out, "Single").field(s.group).finish();
      break;
    case IgnoreGroupSummary::Kind::Mixed:
      out += "Mixed";
      break;
  }
}

void kavel_debug(std::string& out, const CollisionIgnores& c) {
  // A hash set has no order of its own; print sorted so the form is stable.
  std::vector<OrderedPair> sorted(c.pairs.begin(), c.pairs.end());
  std::sort(sorted.begin(), sorted.end(), OrderedPairLess{});
  std::string set = "{";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i) set += ", ";
    set += fmt::format("OrderedPair({}, {})", sorted[i].first, sorted[i].second);
  }
  set += "}";
  out += "CollisionIgnores { pairs: " + set + " }";
}

void kavel_debug(std::string& out, const CollisionMaskPairFilter&) {
  out += "CollisionMaskPairFilter";
}
void kavel_debug(std::string& out, const DisableSelfCollisionPairFilter& f) {
  DebugStruct(out, "DisableSelfCollisionPairFilter")
      .field("collider_ignore_groups", f.collider_ignore_groups)
      .finish();
}
void kavel_debug(std::string& out, const CollisionIgnorePairFilter& f) {
  DebugStruct(out, "CollisionIgnorePairFilter")
      .field("collision_ignores", f.collision_ignores)
      .finish();
}

void kavel_debug(std::string& out, const PairFilter& f) {
  out += '(';
  if (f.self_collision) {
    kavel_utils::append_debug(out, *f.self_collision);
    out += ", ";
  }
  out += "CollisionMaskPairFilter";
  if (f.ignores) {
    out += ", ";
    kavel_utils::append_debug(out, *f.ignores);
  } else if (!f.self_collision) {
    out += ',';  // one-element tuple
  }
  out += ')';
}

void kavel_debug(std::string& out, const BvhDisableSelfCollisionFilter& f) {
  DebugStruct(out, "BvhDisableSelfCollisionFilter")
      .field("collider_ignore_groups", f.collider_ignore_groups)
      .field("node_self_summaries", f.node_self_summaries)
      .field("node_subtree_summaries", f.node_subtree_summaries)
      .finish();
}

void kavel_debug(std::string& out, const ChainScopeFilter& f) {
  auto flags = [](const std::vector<std::uint8_t>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i)
      s += (i ? ", " : "") + std::string(v[i] ? "true" : "false");
    return s + "]";
  };
  out += "ChainScopeFilter { node_has_active_collider: " + flags(f.node_has_active_collider) +
         ", subtree_has_active_collider: " + flags(f.subtree_has_active_collider) + " }";
}

void kavel_debug(std::string& out, const BvhFilterSet& f) {
  std::string traversal;
  if (f.traversal_filter) {
    traversal = "(";
    kavel_utils::append_debug(traversal, *f.traversal_filter);
    if (f.chain_scope) {
      traversal += ", ";
      kavel_utils::append_debug(traversal, *f.chain_scope);
      traversal += ")";
    } else {
      traversal += ",)";
    }
  } else {
    traversal = "AllPairs";
  }
  out += "BvhFilterSet { traversal_filter: " + traversal + ", pair_filter: ";
  kavel_utils::append_debug(out, f.pair_filter);
  out += " }";
}

std::optional<OrderedPair> PairFilter::test(std::span<const ColliderEntry> colliders,
                                            std::uint64_t a, std::uint64_t b) const {
  if (self_collision && !groups_pass(self_collision->collider_ignore_groups, a, b)) return {};
  if (!mask_passes(colliders[a], colliders[b])) return {};
  const OrderedPair p = OrderedPair::make(a, b);
  if (ignores && !ignores_pass(ignores->collision_ignores, p)) return {};
  return p;
}

std::vector<std::optional<IgnoreCollisionGroup>> collider_groups(const FilterModelInput& in) {
  std::vector<std::optional<IgnoreCollisionGroup>> out(in.collider_link.size());
  for (std::size_t c = 0; c < in.collider_link.size(); ++c) {
    std::optional<std::uint64_t> link = in.collider_link[c];
    std::optional<IgnoreCollisionGroup> group;
    // Walk to the root; every flagged link replaces the candidate, so the
    // outermost one wins. The step bound guards against a cyclic parent table.
    for (std::size_t steps = 0; link && steps <= in.links.size(); ++steps) {
      kavel_utils::check_index(*link, in.links.size(), "high-level link of a collider");
      const HlLinkInfo& l = in.links[*link];
      if (l.disable_self_collision) group = IgnoreCollisionGroup{*link};
      link = l.parent;
    }
    out[c] = group;
  }
  return out;
}

NodeSummaries node_summaries(const SceneTopology& topo,
                             const std::vector<std::optional<IgnoreCollisionGroup>>& groups) {
  const std::size_t n = topo.node_count();
  NodeSummaries s;
  s.self.assign(n, IgnoreGroupSummary::empty());
  for (std::size_t c = 0; c < topo.colliders.size(); ++c) {
    kavel_utils::check_index(c, groups.size(), "collider ignore groups");
    auto& node = s.self[topo.colliders[c].node];
    node = node.join(IgnoreGroupSummary::of(groups[c]));
  }
  s.subtree = s.self;
  // Parents precede their children (tree order, mocap nodes last), so one
  // descending pass finishes every subtree before its parent reads it.
  for (std::size_t i = n; i-- > 0;) {
    const std::uint32_t p = topo.parent[i];
    if (p == kNoParent) continue;
    s.subtree[p] = s.subtree[p].join(s.subtree[i]);
  }
  return s;
}

std::expected<CollisionIgnores, FilterBuildError> collision_ignore_pairs(
    const FilterModelInput& in, const SceneTopology& topo,
    std::span<const std::pair<std::string, std::string>> link_pairs) {
  CollisionIgnores out;
  if (link_pairs.empty()) return out;
  std::unordered_map<std::string_view, std::size_t> by_name;
  for (std::size_t i = 0; i < in.links.size(); ++i) by_name.emplace(in.links[i].name, i);
  auto find = [&](const std::string& name) -> std::expected<std::size_t, FilterBuildError> {
    auto it = by_name.find(name);
    if (it == by_name.end()) return std::unexpected(FilterBuildError{"invalid link id: " + name});
    return it->second;
  };
  for (const auto& [na, nb] : link_pairs) {
    auto a = find(na);
    if (!a) return std::unexpected(a.error());
    auto b = find(nb);
    if (!b) return std::unexpected(b.error());
    for (std::uint32_t la : in.links[*a].low_links) {
      kavel_utils::check_index(la, topo.link_count, "low-level link of a high-level link");
      for (std::uint32_t lb : in.links[*b].low_links) {
        kavel_utils::check_index(lb, topo.link_count, "low-level link of a high-level link");
        for (std::uint64_t x : topo.own_colliders.of(la)) {
          for (std::uint64_t y : topo.own_colliders.of(lb)) {
            if (x != y) out.pairs.insert(OrderedPair::make(x, y));
          }
        }
      }
    }
  }
  return out;
}

namespace {
BvhFilterSet grouped_set(const SceneTopology& topo,
                         std::vector<std::optional<IgnoreCollisionGroup>> groups,
                         const CollisionIgnores& ignores, bool with_ignores) {
  BvhFilterSet set;
  NodeSummaries s = node_summaries(topo, groups);
  set.pair_filter.self_collision = DisableSelfCollisionPairFilter{groups};
  set.traversal_filter =
      BvhDisableSelfCollisionFilter{std::move(groups), std::move(s.self), std::move(s.subtree)};
  if (with_ignores) set.pair_filter.ignores = CollisionIgnorePairFilter{ignores};
  return set;
}
}  // namespace

BvhFilterSet choose_filter_set(const SceneTopology& topo,
                               std::vector<std::optional<IgnoreCollisionGroup>> groups,
                               const CollisionIgnores& ignores) {
  const bool any_group =
      std::any_of(groups.begin(), groups.end(), [](auto& g) { return g.has_value(); });
  const bool any_ignore = !ignores.pairs.empty();
  if (!any_group) {
    BvhFilterSet set;
    if (any_ignore) set.pair_filter.ignores = CollisionIgnorePairFilter{ignores};
    return set;
  }
  return grouped_set(topo, std::move(groups), ignores, any_ignore);
}

BvhFilterSet full_filter_set(const SceneTopology& topo,
                             std::vector<std::optional<IgnoreCollisionGroup>> groups,
                             const CollisionIgnores& ignores) {
  return grouped_set(topo, std::move(groups), ignores, true);
}

PairFilter full_pair_filter(std::vector<std::optional<IgnoreCollisionGroup>> groups,
                            const CollisionIgnores& ignores) {
  PairFilter f;
  f.self_collision = DisableSelfCollisionPairFilter{std::move(groups)};
  f.ignores = CollisionIgnorePairFilter{ignores};
  return f;
}

}  // namespace kavelune_broadphase
