#pragma once
// The two operations on a flat leaf list sorted by Morton code that every
// holder of leaves shares, whatever its leaf record: validating and sorting a
// list, and finding the leaf whose range holds a code. `key_of` maps a leaf
// to its MortonKey.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "morton-octree/morton_key.h"

namespace morton_octree {

// Checks and sorts a leaf list, in this order: the root bound, max_depth <=
// 21, at least one leaf, every leaf's depth and prefix (input order, the
// first failing leaf decides), then a stable sort by code and the walk of the
// ranges (no overlap, no gap, from 0 to 8^max_depth).
template <class Leaf, class KeyOf>
MortonResult<void> sort_and_check_leaves(const Box3& root_bound, std::uint8_t max_depth,
                                         std::vector<Leaf>& leaves, KeyOf key_of) {
  using E = MortonOctreeError;
  if (auto ok = validate_root_bound(root_bound); !ok) return ok;
  if (max_depth > kMaxMortonDepth) return std::unexpected(E::max_depth_too_large(max_depth));
  if (leaves.empty()) return std::unexpected(E::empty_leaves());
  for (const Leaf& l : leaves) {
    const MortonKey k = key_of(l);
    if (k.depth > max_depth) {
      return std::unexpected(E::depth_exceeds_max_depth(k.depth, max_depth));
    }
    if ((k.prefix >> (3u * k.depth)) != 0) {
      return std::unexpected(E::prefix_exceeds_depth(k.prefix, k.depth));
    }
  }
  std::stable_sort(leaves.begin(), leaves.end(), [&](const Leaf& a, const Leaf& b) {
    return key_of(a).code(max_depth) < key_of(b).code(max_depth);
  });
  std::uint64_t expected = 0;
  for (const Leaf& l : leaves) {
    const MortonKey k = key_of(l);
    const std::uint64_t start = k.code(max_depth);
    if (start < expected) return std::unexpected(E::overlapping_ranges(expected, start));
    if (start > expected) {
      return std::unexpected(expected == 0 ? E::first_range_does_not_start_at_zero(start)
                                           : E::range_gap(expected, start));
    }
    expected = k.range_end(max_depth);
  }
  if (expected != domain_end(max_depth)) {
    return std::unexpected(E::last_range_does_not_cover_root(expected, domain_end(max_depth)));
  }
  return {};
}

// The number of leaves whose code is <= code, minus one (not below 0): the
// only leaf that can hold the code.
template <class Leaf, class KeyOf>
std::size_t leaf_position_for_code(std::span<const Leaf> leaves, std::uint8_t max_depth,
                                   std::uint64_t code, KeyOf key_of) {
  const auto it = std::upper_bound(
      leaves.begin(), leaves.end(), code,
      [&](std::uint64_t c, const Leaf& l) { return c < key_of(l).code(max_depth); });
  const std::size_t n = static_cast<std::size_t>(it - leaves.begin());
  return n == 0 ? 0 : n - 1;
}

// The leaf whose code range holds the code, if any.
template <class Leaf, class KeyOf>
std::optional<std::size_t> leaf_index_for_code(std::span<const Leaf> leaves, std::uint8_t max_depth,
                                               std::uint64_t code, KeyOf key_of) {
  if (leaves.empty()) return std::nullopt;
  const std::size_t i = leaf_position_for_code(leaves, max_depth, code, key_of);
  const MortonKey k = key_of(leaves[i]);
  if (k.code(max_depth) <= code && code < k.range_end(max_depth)) return i;
  return std::nullopt;
}

}  // namespace morton_octree
