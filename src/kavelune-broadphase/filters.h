#pragma once
// Pair filters: which collider pairs the broad phase may report.
//
// Three rules: collision masks, self-collision groups (every collider below
// the outermost link whose self-collision is disabled shares that link's
// group, and a group never collides with itself) and explicit ignores (pairs
// of links named by the scene). A model pays only for the rules it uses: the
// builder picks one of four filter sets (A: masks; B: masks + ignores;
// C: groups + masks; D: all three). Sets C and D also carry per-node group
// summaries that let the hierarchy skip subtrees whose colliders all share one
// group. Everything here is immutable once the model is built.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kavel-utils/text.h"
#include "kavelune-broadphase/ordered_pair.h"
#include "kavelune-broadphase/scene_view.h"

namespace kavelune_broadphase {

struct IgnoreCollisionGroup {
  std::uint64_t link = 0;  // the group's root link (a high-level link index)
  friend bool operator==(const IgnoreCollisionGroup&, const IgnoreCollisionGroup&) = default;
};
void kavel_debug(std::string& out, const IgnoreCollisionGroup& g);

// What is known about the groups of a set of colliders; the tag order is the
// stored order.
struct IgnoreGroupSummary {
  enum class Kind : std::uint8_t { Empty = 0, Ungrouped = 1, Single = 2, Mixed = 3 };
  Kind kind = Kind::Empty;
  IgnoreCollisionGroup group{};  // meaningful for Single only

  static IgnoreGroupSummary empty() { return {}; }
  static IgnoreGroupSummary ungrouped() { return {Kind::Ungrouped, {}}; }
  static IgnoreGroupSummary single(IgnoreCollisionGroup g) { return {Kind::Single, g}; }
  static IgnoreGroupSummary mixed() { return {Kind::Mixed, {}}; }
  static IgnoreGroupSummary of(const std::optional<IgnoreCollisionGroup>& g) {
    return g ? single(*g) : ungrouped();
  }

  // Symmetric join: Empty is neutral, Mixed absorbs.
  IgnoreGroupSummary join(const IgnoreGroupSummary& o) const;

  friend bool operator==(const IgnoreGroupSummary& a, const IgnoreGroupSummary& b) {
    return a.kind == b.kind && (a.kind != Kind::Single || a.group == b.group);
  }
};
void kavel_debug(std::string& out, const IgnoreGroupSummary& s);

struct CollisionIgnores {
  std::unordered_set<OrderedPair, OrderedPairHash> pairs;
};
void kavel_debug(std::string& out, const CollisionIgnores& c);

struct CollisionMaskPairFilter {};
struct DisableSelfCollisionPairFilter {
  std::vector<std::optional<IgnoreCollisionGroup>> collider_ignore_groups;  // per collider
};
struct CollisionIgnorePairFilter {
  CollisionIgnores collision_ignores;
};
void kavel_debug(std::string& out, const CollisionMaskPairFilter&);
void kavel_debug(std::string& out, const DisableSelfCollisionPairFilter& f);
void kavel_debug(std::string& out, const CollisionIgnorePairFilter& f);

// The composite pair filter: members in the order (self-collision, mask,
// ignores); the mask member is always there and takes no space. The four
// tuples that occur are (mask), (mask, ignores), (self, mask) and
// (self, mask, ignores).
struct PairFilter {
  std::optional<DisableSelfCollisionPairFilter> self_collision;
  std::optional<CollisionIgnorePairFilter> ignores;

  // The test of the whole composite on two different colliders in any order;
  // the first rejection wins. Returns the ordered pair when it passes.
  std::optional<OrderedPair> test(std::span<const ColliderEntry> colliders, std::uint64_t a,
                                  std::uint64_t b) const;
};
void kavel_debug(std::string& out, const PairFilter& f);

// The member tests, exposed for the searches' compile-time specialisations.
inline bool mask_passes(const ColliderEntry& a, const ColliderEntry& b) {
  return ((b.group & a.collide_with) | (b.collide_with & a.group)) != 0;
}
inline bool groups_pass(const std::vector<std::optional<IgnoreCollisionGroup>>& groups,
                        std::uint64_t a, std::uint64_t b) {
  const auto& ga = groups[a];
  const auto& gb = groups[b];
  return !(ga && gb && *ga == *gb);
}
inline bool ignores_pass(const CollisionIgnores& ignores, const OrderedPair& p) {
  return ignores.pairs.empty() || !ignores.pairs.contains(p);
}

// Traversal filter of the hierarchy for sets C and D.
struct BvhDisableSelfCollisionFilter {
  std::vector<std::optional<IgnoreCollisionGroup>> collider_ignore_groups;
  std::vector<IgnoreGroupSummary> node_self_summaries;
  std::vector<IgnoreGroupSummary> node_subtree_summaries;
};
void kavel_debug(std::string& out, const BvhDisableSelfCollisionFilter& f);

// True when both summaries are Single of one group: no pair between the two
// sets can pass the self-collision test.
inline bool may_skip(const IgnoreGroupSummary& x, const IgnoreGroupSummary& y) {
  using K = IgnoreGroupSummary::Kind;
  return x.kind == K::Single && y.kind == K::Single && x.group == y.group;
}

// The motion planner's traversal member: only parts of the tree holding a
// collider that moves with its chain are visited, so pairs among the rest of
// the scene are never formed. Per node, whether its own colliders include
// one (`node`) and whether its subtree does (`subtree`).
struct ChainScopeFilter {
  std::vector<std::uint8_t> node_has_active_collider;
  std::vector<std::uint8_t> subtree_has_active_collider;
};
void kavel_debug(std::string& out, const ChainScopeFilter& f);

enum class FilterSetKind : std::uint8_t { A, B, C, D };

// Traversal filter (absent = AllPairs, which never skips) and pair filter.
// The planner's set adds the chain scope to the traversal filter; it always
// carries groups and ignores (set D).
struct BvhFilterSet {
  std::optional<BvhDisableSelfCollisionFilter> traversal_filter;
  PairFilter pair_filter;
  std::optional<ChainScopeFilter> chain_scope;

  FilterSetKind kind() const {
    const bool ign = pair_filter.ignores.has_value();
    if (!traversal_filter) return ign ? FilterSetKind::B : FilterSetKind::A;
    return ign ? FilterSetKind::D : FilterSetKind::C;
  }
};
void kavel_debug(std::string& out, const BvhFilterSet& f);

// ---- Builders ---------------------------------------------------------------

// What the filters need from the high-level model: per high-level link its
// name, parent, self-collision flag and the low-level links it was lowered
// into; per low-level collider its high-level link (none when it is not
// attached to one).
struct HlLinkInfo {
  std::string name;
  std::optional<std::uint64_t> parent;
  bool disable_self_collision = false;
  std::vector<std::uint32_t> low_links;
};
struct FilterModelInput {
  std::vector<HlLinkInfo> links;
  std::vector<std::optional<std::uint64_t>> collider_link;  // per low-level collider
};

struct FilterBuildError {
  std::string message;
};

// Per collider, the outermost flagged link on its way to the root, if any.
std::vector<std::optional<IgnoreCollisionGroup>> collider_groups(const FilterModelInput& in);

struct NodeSummaries {
  std::vector<IgnoreGroupSummary> self;
  std::vector<IgnoreGroupSummary> subtree;
};
NodeSummaries node_summaries(const SceneTopology& topo,
                             const std::vector<std::optional<IgnoreCollisionGroup>>& groups);

// Collider pairs of the named link pairs. An unknown name is an error
// "invalid link id: <name>".
std::expected<CollisionIgnores, FilterBuildError> collision_ignore_pairs(
    const FilterModelInput& in, const SceneTopology& topo,
    std::span<const std::pair<std::string, std::string>> link_pairs);

// Set A, B, C or D by what the model uses.
BvhFilterSet choose_filter_set(const SceneTopology& topo,
                               std::vector<std::optional<IgnoreCollisionGroup>> groups,
                               const CollisionIgnores& ignores);

// Set D whatever the model uses (the desktop app's algorithm swap).
BvhFilterSet full_filter_set(const SceneTopology& topo,
                             std::vector<std::optional<IgnoreCollisionGroup>> groups,
                             const CollisionIgnores& ignores);

// The three-member pair filter of the grid and brute-force searches.
PairFilter full_pair_filter(std::vector<std::optional<IgnoreCollisionGroup>> groups,
                            const CollisionIgnores& ignores);

}  // namespace kavelune_broadphase
