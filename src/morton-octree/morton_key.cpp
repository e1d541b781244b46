#include "morton-octree/morton_key.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morton_octree {

using E = MortonOctreeError;
using K = E::Kind;

E E::max_depth_too_large(std::uint8_t max_depth) {
  return E(K::MaxDepthTooLarge, max_depth);
}
E E::depth_exceeds_max_depth(std::uint8_t depth, std::uint8_t max_depth) {
  return E(K::DepthExceedsMaxDepth, depth, max_depth);
}
E E::prefix_exceeds_depth(std::uint64_t prefix, std::uint8_t depth) {
  return E(K::PrefixExceedsDepth, prefix, depth);
}
E E::invalid_octant(std::uint8_t octant) {
  return E(K::InvalidOctant, octant);
}
E E::degenerate_root_bound() {
  return E(K::DegenerateRootBound);
}
E E::empty_leaves() {
  return E(K::EmptyLeaves);
}
E E::first_range_does_not_start_at_zero(std::uint64_t start) {
  return E(K::FirstRangeDoesNotStartAtZero, start);
}
E E::overlapping_ranges(std::uint64_t previous_end, std::uint64_t next_start) {
  return E(K::OverlappingRanges, previous_end, next_start);
}
E E::range_gap(std::uint64_t previous_end, std::uint64_t next_start) {
  return E(K::RangeGap, previous_end, next_start);
}
E E::last_range_does_not_cover_root(std::uint64_t end, std::uint64_t expected) {
  return E(K::LastRangeDoesNotCoverRoot, end, expected);
}
E E::leaf_index_out_of_bounds(std::uint64_t index, std::uint64_t len) {
  return E(K::LeafIndexOutOfBounds, index, len);
}
E E::cannot_split_max_depth(const MortonKey& key, std::uint8_t max_depth) {
  return E(K::CannotSplitMaxDepth, max_depth, 0, key.prefix, key.depth);
}
E E::leaf_key_not_found(const MortonKey& key) {
  return E(K::LeafKeyNotFound, 0, 0, key.prefix, key.depth);
}

namespace {

// Per variant: its name and the names of its fields (none for a unit
// variant, "" for the single value of a tuple variant).
struct Variant {
  const char* name;
  const char* fields[2];
  int count;
};
constexpr Variant kVariants[] = {
    {"MaxDepthTooLarge", {"max_depth"}, 1},
    {"DepthExceedsMaxDepth", {"depth", "max_depth"}, 2},
    {"PrefixExceedsDepth", {"prefix", "depth"}, 2},
    {"InvalidOctant", {""}, 1},
    {"DegenerateRootBound", {}, 0},
    {"EmptyLeaves", {}, 0},
    {"FirstRangeDoesNotStartAtZero", {"start"}, 1},
    {"OverlappingRanges", {"previous_end", "next_start"}, 2},
    {"RangeGap", {"previous_end", "next_start"}, 2},
    {"LastRangeDoesNotCoverRoot", {"end", "expected"}, 2},
    {"LeafIndexOutOfBounds", {"index", "len"}, 2},
    {"CannotSplitMaxDepth", {"key", "max_depth"}, 2},
    {"LeafKeyNotFound", {""}, 1},
};

}  // namespace

std::string E::message() const {
  const std::string key = MortonKey{key_prefix_, key_depth_}.debug();
  switch (kind_) {
    case K::MaxDepthTooLarge:
      return fmt::format("Morton octree max depth {} exceeds {}", a_, kMaxMortonDepth);
    case K::DepthExceedsMaxDepth:
      return fmt::format("Morton key depth {} exceeds max depth {}", a_, b_);
    case K::PrefixExceedsDepth:
      return fmt::format("Morton prefix {:#b} does not fit depth {}", a_, b_);
    case K::InvalidOctant:
      return fmt::format("Morton child octant must be in 0..8, got {}", a_);
    case K::DegenerateRootBound:
      return "Morton octree root bound is degenerate";
    case K::EmptyLeaves:
      return "Morton octree must contain at least one leaf";
    case K::FirstRangeDoesNotStartAtZero:
      return fmt::format("first Morton leaf range starts at {}, expected 0", a_);
    case K::OverlappingRanges:
      return fmt::format("Morton leaf ranges overlap: previous end {}, next start {}", a_, b_);
    case K::RangeGap:
      return fmt::format("Morton leaf ranges have a gap: previous end {}, next start {}", a_, b_);
    case K::LastRangeDoesNotCoverRoot:
      return fmt::format("last Morton leaf range ends at {}, expected full domain end {}", a_, b_);
    case K::LeafIndexOutOfBounds:
      return fmt::format("Morton leaf index {} out of bounds for {} leaves", a_, b_);
    case K::CannotSplitMaxDepth:
      return fmt::format("cannot split Morton leaf {} because it is already at max depth {}", key,
                         a_);
    case K::LeafKeyNotFound:
      return fmt::format("Morton leaf key {} is not a current leaf", key);
  }
  return "Morton octree error";
}

std::string E::debug() const {
  const Variant& v = kVariants[static_cast<std::size_t>(kind_)];
  const bool keyed = kind_ == K::CannotSplitMaxDepth || kind_ == K::LeafKeyNotFound;
  // A keyed variant holds the key first; its other field sits in a_.
  const std::string values[2] = {
      keyed ? MortonKey{key_prefix_, key_depth_}.debug() : std::to_string(a_),
      keyed ? std::to_string(a_) : std::to_string(b_)};
  std::string out = v.name;
  if (v.count == 0) return out;
  if (v.fields[0][0] == '\0') return out + "(" + values[0] + ")";
  out += " { ";
  for (int i = 0; i < v.count; ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("{}: {}", v.fields[i], values[i]);
  }
  return out + " }";
}

MortonResult<void> validate_root_bound(const Box3& b) {
  for (int i = 0; i < 3; ++i) {
    if (!(b.max[i] > b.min[i])) return std::unexpected(E::degenerate_root_bound());
  }
  return {};
}

MortonResult<void> MortonKey::validate(std::uint8_t max_depth) const {
  if (max_depth > kMaxMortonDepth) return std::unexpected(E::max_depth_too_large(max_depth));
  if (depth > max_depth) return std::unexpected(E::depth_exceeds_max_depth(depth, max_depth));
  if ((prefix >> (3u * depth)) != 0) return std::unexpected(E::prefix_exceeds_depth(prefix, depth));
  return {};
}

MortonResult<std::uint64_t> MortonKey::encode(std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                              std::uint8_t depth) {
  if (depth > kMaxMortonDepth) return std::unexpected(E::max_depth_too_large(depth));
  const std::uint32_t largest = std::max({x, y, z});
  if (largest >= (std::uint32_t{1} << depth)) {
    return std::unexpected(E::prefix_exceeds_depth(largest, depth));
  }
  std::uint64_t prefix = 0;
  for (int b = depth - 1; b >= 0; --b) {
    prefix = (prefix << 3) | (((x >> b) & 1u) << 2) | (((y >> b) & 1u) << 1) | ((z >> b) & 1u);
  }
  return prefix;
}

MortonResult<MortonKey> MortonKey::from_cell(const CellCoords& c, std::uint8_t depth,
                                             std::uint8_t max_depth) {
  auto prefix = encode(c[0], c[1], c[2], depth);
  if (!prefix) return std::unexpected(prefix.error());
  const MortonKey key{*prefix, depth};
  if (auto ok = key.validate(max_depth); !ok) return std::unexpected(ok.error());
  return key;
}

MortonResult<CellCoords> MortonKey::cell_coords(std::uint8_t max_depth) const {
  if (auto ok = validate(max_depth); !ok) return std::unexpected(ok.error());
  CellCoords c{0, 0, 0};
  for (int level = depth - 1; level >= 0; --level) {
    const std::uint64_t g = (prefix >> (3 * level)) & 7u;
    c[0] = (c[0] << 1) | static_cast<std::uint32_t>((g >> 2) & 1u);
    c[1] = (c[1] << 1) | static_cast<std::uint32_t>((g >> 1) & 1u);
    c[2] = (c[2] << 1) | static_cast<std::uint32_t>(g & 1u);
  }
  return c;
}

MortonResult<CellRange> MortonKey::fine_cell_range(std::uint8_t max_depth) const {
  auto c = cell_coords(max_depth);
  if (!c) return std::unexpected(c.error());
  const unsigned s = static_cast<unsigned>(max_depth - depth);
  CellRange r;
  for (int i = 0; i < 3; ++i) {
    r.min[i] = (*c)[i] << s;
    r.max[i] = r.min[i] + (std::uint32_t{1} << s);
  }
  return r;
}

MortonResult<MortonKey> MortonKey::child(std::uint8_t octant) const {
  if (octant >= 8) return std::unexpected(E::invalid_octant(octant));
  if (depth >= kMaxMortonDepth) {
    return std::unexpected(
        E::depth_exceeds_max_depth(static_cast<std::uint8_t>(depth + 1), kMaxMortonDepth));
  }
  return MortonKey{prefix * 8 + octant, static_cast<std::uint8_t>(depth + 1)};
}

MortonResult<Box3> MortonKey::cell_bounds(const Box3& root, std::uint8_t max_depth,
                                          const MortonKey& key) {
  for (int i = 0; i < 3; ++i) {
    if (!(root.max[i] - root.min[i] > 0)) return std::unexpected(E::degenerate_root_bound());
  }
  auto c = key.cell_coords(max_depth);
  if (!c) return std::unexpected(c.error());
  const float div = std::ldexp(1.0f, key.depth);
  Box3 out;
  for (int i = 0; i < 3; ++i) {
    const float size = (root.max[i] - root.min[i]) / div;
    out.min[i] = root.min[i] + static_cast<float>((*c)[i]) * size;
    out.max[i] = out.min[i] + size;
  }
  return out;
}

std::optional<std::uint64_t> MortonKey::from_point(const Box3& root, std::uint8_t depth,
                                                   const Vec3f& p) {
  for (int i = 0; i < 3; ++i) {
    if (!(p[i] >= root.min[i] && p[i] <= root.max[i])) return std::nullopt;
  }
  if (depth > kMaxMortonDepth) return std::nullopt;
  const std::uint32_t n = std::uint32_t{1} << depth;
  CellCoords c;
  for (int i = 0; i < 3; ++i) {
    const float f =
        std::floor((p[i] - root.min[i]) / (root.max[i] - root.min[i]) * static_cast<float>(n));
    // Saturating conversion: NaN and negatives give 0.
    std::uint32_t v = 0;
    if (f >= 4294967295.0f) {
      v = std::numeric_limits<std::uint32_t>::max();
    } else if (f > 0) {
      v = static_cast<std::uint32_t>(f);
    }
    c[i] = std::min(v, n - 1);
  }
  auto prefix = encode(c[0], c[1], c[2], depth);
  if (!prefix) return std::nullopt;
  return *prefix;
}

std::string MortonKey::debug() const {
  return fmt::format("MortonKey {{ prefix: {}, depth: {} }}", prefix, depth);
}

}  // namespace morton_octree
