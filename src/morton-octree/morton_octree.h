#pragma once
// morton-octree: an adaptive octree over an axis-aligned root box, stored as
// one flat list of leaves sorted by Morton code, each named by a MortonKey and
// carrying a payload of the caller's type.
//
// Invariants of a finished octree (established by from_leaves, kept by
// split_leaf): every key is valid for max_depth; the leaves are sorted by
// code; their code ranges are disjoint and follow each other without a gap
// from 0 to 8^max_depth; the root box has max > min on every axis. Because a
// cell's children fill its code range in octant order, replacing a leaf by
// its eight children in place keeps the list sorted and gap-free, so lookups
// by code or key are binary searches and a cell's subtree is one contiguous
// run of leaves.
//
// Threading: none inside. An octree under construction belongs to one
// caller; a finished one is only read and may be read from many threads.
//
// Rejected: a pointer tree of nodes. The flat list is what the collision side
// samples (binary search, one trilinear interpolation) and what cooked data
// stores; a pointer tree would be rebuilt into it anyway.

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "kavel-utils/fatal.h"
#include "morton-octree/key_queue.h"
#include "morton-octree/leaf_list.h"
#include "morton-octree/morton_key.h"

namespace morton_octree {

template <class T>
struct MortonLeaf {
  T payload{};
  MortonKey key;
};

using ChildIndices = std::array<std::size_t, 8>;

namespace detail {

// Whether B lies against A's face on `axis` (positive side: B starts where A
// ends) sharing an area with it, not just an edge or a corner.
inline bool touches_face(const CellRange& a, const CellRange& b, int axis, bool positive) {
  if (positive ? b.min[axis] != a.max[axis] : b.max[axis] != a.min[axis]) return false;
  for (int k = 0; k < 3; ++k) {
    if (k == axis) continue;
    if (!(b.min[k] < a.max[k] && b.max[k] > a.min[k])) return false;
  }
  return true;
}

template <class R>
struct expected_error;
template <class V, class Err>
struct expected_error<std::expected<V, Err>> {
  using type = Err;
};

}  // namespace detail

template <class T>
class MortonOctree {
 public:
  using Leaf = MortonLeaf<T>;

  // One root leaf (key (0, 0)) with the payload.
  static MortonResult<MortonOctree> create(const Box3& root_bound, std::uint8_t max_depth,
                                           T root_payload) {
    if (auto ok = validate_root_bound(root_bound); !ok) return std::unexpected(ok.error());
    if (max_depth > kMaxMortonDepth) {
      return std::unexpected(MortonOctreeError::max_depth_too_large(max_depth));
    }
    MortonOctree o;
    o.root_bound_ = root_bound;
    o.max_depth_ = max_depth;
    o.leaves_.push_back(Leaf{std::move(root_payload), MortonKey::root()});
    return o;
  }

  // Builds and validates an octree from any list of leaves (sorted here,
  // stably); see sort_and_check_leaves for the order of the checks.
  static MortonResult<MortonOctree> from_leaves(const Box3& root_bound, std::uint8_t max_depth,
                                                std::vector<Leaf> leaves) {
    auto ok = sort_and_check_leaves(root_bound, max_depth, leaves, key_of);
    if (!ok) return std::unexpected(ok.error());
    MortonOctree o;
    o.root_bound_ = root_bound;
    o.max_depth_ = max_depth;
    o.leaves_ = std::move(leaves);
    return o;
  }

  const std::vector<Leaf>& leaves() const { return leaves_; }
  std::vector<Leaf> take_leaves() && { return std::move(leaves_); }
  const Box3& root_bound() const { return root_bound_; }
  std::uint8_t max_depth() const { return max_depth_; }

  // Replaces leaf `index` by its eight children in octant order, each with
  // the payload make_payload(child key); returns index .. index + 7.
  template <class MakePayload>
  MortonResult<ChildIndices> split_leaf(std::size_t index, MakePayload&& make_payload) {
    if (index >= leaves_.size()) {
      return std::unexpected(MortonOctreeError::leaf_index_out_of_bounds(index, leaves_.size()));
    }
    const MortonKey parent = leaves_[index].key;
    if (parent.depth >= max_depth_) {
      return std::unexpected(MortonOctreeError::cannot_split_max_depth(parent, max_depth_));
    }
    std::array<Leaf, 8> children;
    for (std::uint8_t o = 0; o < 8; ++o) {
      auto k = parent.child(o);
      if (!k) kavel_utils::fatal("octant range is valid");
      children[o] = Leaf{make_payload(*k), *k};
    }
    leaves_[index] = std::move(children[0]);
    leaves_.insert(leaves_.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                   std::make_move_iterator(children.begin() + 1),
                   std::make_move_iterator(children.end()));
    ChildIndices out;
    for (std::size_t i = 0; i < 8; ++i) out[i] = index + i;
    return out;
  }

  // The leaf whose code range holds the code.
  std::optional<std::size_t> leaf_for_code(std::uint64_t code) const {
    return leaf_index_for_code(std::span<const Leaf>(leaves_), max_depth_, code, key_of);
  }

  // The position of the leaf with exactly this key (same code, prefix and
  // depth: a cell's first child shares the cell's code).
  std::optional<std::size_t> find_leaf(const MortonKey& key) const {
    if (leaves_.empty() || key.depth > max_depth_) return std::nullopt;
    const std::uint64_t code = key.code(max_depth_);
    const auto it = std::lower_bound(
        leaves_.begin(), leaves_.end(), code,
        [&](const Leaf& l, std::uint64_t c) { return l.key.code(max_depth_) < c; });
    if (it == leaves_.end() || it->key != key) return std::nullopt;
    return static_cast<std::size_t>(it - leaves_.begin());
  }

  // Splits leaves until no leaf has a face-touching leaf more than
  // max_level_difference levels deeper. `split(octree, index)` must replace
  // leaf `index` by its children (through split_leaf) and return their
  // positions as std::expected<ChildIndices, Err>, Err constructible from a
  // MortonOctreeError; its error is returned unchanged. Edge and corner
  // neighbours are not considered. On failure the splits done so far stay
  // (the list is still sorted and gap-free).
  template <class Split>
  auto balance(std::uint8_t max_level_difference, Split&& split)
      -> std::expected<void, typename detail::expected_error<
                                 std::invoke_result_t<Split&, MortonOctree&, std::size_t>>::type> {
    using Err = typename detail::expected_error<
        std::invoke_result_t<Split&, MortonOctree&, std::size_t>>::type;
    using Out = std::expected<void, Err>;
    KeyQueue queue;
    for (const Leaf& l : leaves_) queue.push(l.key);
    while (auto popped = queue.pop()) {
      const MortonKey key = *popped;
      if (auto ok = key.validate(max_depth_); !ok) return Out(std::unexpect, Err(ok.error()));
      const auto index = find_leaf(key);
      if (!index || key.depth >= max_depth_) continue;
      const unsigned allowed = std::min(255u, unsigned{key.depth} + max_level_difference);
      bool needs_split = false;
      auto walked = for_each_face_neighbour(key, [&](const Leaf& n) {
        if (n.key.depth > allowed) needs_split = true;
      });
      if (!walked) return Out(std::unexpect, Err(walked.error()));
      if (!needs_split) continue;
      auto children = split(*this, *index);
      if (!children) return Out(std::unexpect, std::move(children.error()));
      for (const std::size_t c : *children) {
        if (c >= leaves_.size()) {
          return Out(std::unexpect,
                     Err(MortonOctreeError::leaf_index_out_of_bounds(c, leaves_.size())));
        }
        const MortonKey child = leaves_[c].key;
        queue.push(child);
        auto near = for_each_face_neighbour(child, [&](const Leaf& n) { queue.push(n.key); });
        if (!near) return Out(std::unexpect, Err(near.error()));
      }
    }
    return Out();
  }

 private:
  static MortonKey key_of(const Leaf& l) { return l.key; }

  // Calls visit(leaf) for every leaf lying against one of the key's six
  // faces (x-, x+, y-, y+, z-, z+), sharing an area with it.
  template <class Visit>
  MortonResult<void> for_each_face_neighbour(const MortonKey& key, Visit&& visit) const {
    auto coords = key.cell_coords(max_depth_);
    if (!coords) return std::unexpected(coords.error());
    auto a = key.fine_cell_range(max_depth_);
    if (!a) return std::unexpected(a.error());
    const std::uint32_t last = (std::uint32_t{1} << key.depth) - 1;
    for (int axis = 0; axis < 3; ++axis) {
      for (const bool positive : {false, true}) {
        CellCoords n = *coords;
        if (positive ? n[axis] == last : n[axis] == 0) continue;
        n[axis] = positive ? n[axis] + 1 : n[axis] - 1;
        auto nk = MortonKey::from_cell(n, key.depth, max_depth_);
        if (!nk) return std::unexpected(nk.error());
        const std::uint64_t lo = nk->code(max_depth_), hi = nk->range_end(max_depth_);
        std::size_t i =
            leaf_position_for_code(std::span<const Leaf>(leaves_), max_depth_, lo, key_of);
        for (; i < leaves_.size() && leaves_[i].key.code(max_depth_) < hi; ++i) {
          if (leaves_[i].key.range_end(max_depth_) <= lo) continue;
          auto b = leaves_[i].key.fine_cell_range(max_depth_);
          if (!b) return std::unexpected(b.error());
          if (detail::touches_face(*a, *b, axis, positive)) visit(leaves_[i]);
        }
      }
    }
    return {};
  }

  std::vector<Leaf> leaves_;
  Box3 root_bound_;
  std::uint8_t max_depth_ = 0;
};

}  // namespace morton_octree
