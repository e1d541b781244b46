#pragma once
// Morton keys: the names of the cells of an octree over an axis-aligned root
// box, with the octree's error enumeration.
//
// A key is a path from the root, three bits per level with the coarsest level
// in the most significant group: bit 2 of a group selects the upper half along
// x, bit 1 along y, bit 0 along z. At most 21 levels, so every code below fits
// in 64 bits. A key's Morton code at the octree's maximum depth M is its
// prefix shifted left by 3 (M - depth); it covers the half-open code range up
// to (prefix + 1) shifted the same way, and the whole domain is [0, 8^M).
//
// All operations are pure and check their inputs; a failure is a
// MortonOctreeError value and changes nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace morton_octree {

inline constexpr std::uint8_t kMaxMortonDepth = 21;

using Vec3f = std::array<float, 3>;

// A plain min/max box (the geometry layer's Aabb3 converts to it). A root box
// is usable when max > min on every axis.
struct Box3 {
  Vec3f min{};
  Vec3f max{};
  friend bool operator==(const Box3&, const Box3&) = default;
};

// Integer box of a key in cells of the maximum depth; max is exclusive.
struct CellRange {
  std::array<std::uint32_t, 3> min{};
  std::array<std::uint32_t, 3> max{};
  friend bool operator==(const CellRange&, const CellRange&) = default;
};

using CellCoords = std::array<std::uint32_t, 3>;

struct MortonKey;

class MortonOctreeError {
 public:
  // In this order; the numbers are part of the enumeration.
  enum class Kind : std::uint8_t {
    MaxDepthTooLarge,
    DepthExceedsMaxDepth,
    PrefixExceedsDepth,
    InvalidOctant,
    DegenerateRootBound,
    EmptyLeaves,
    FirstRangeDoesNotStartAtZero,
    OverlappingRanges,
    RangeGap,
    LastRangeDoesNotCoverRoot,
    LeafIndexOutOfBounds,
    CannotSplitMaxDepth,
    LeafKeyNotFound,
  };

  static MortonOctreeError max_depth_too_large(std::uint8_t max_depth);
  static MortonOctreeError depth_exceeds_max_depth(std::uint8_t depth, std::uint8_t max_depth);
  static MortonOctreeError prefix_exceeds_depth(std::uint64_t prefix, std::uint8_t depth);
  static MortonOctreeError invalid_octant(std::uint8_t octant);
  static MortonOctreeError degenerate_root_bound();
  static MortonOctreeError empty_leaves();
  static MortonOctreeError first_range_does_not_start_at_zero(std::uint64_t start);
  static MortonOctreeError overlapping_ranges(std::uint64_t previous_end, std::uint64_t next_start);
  static MortonOctreeError range_gap(std::uint64_t previous_end, std::uint64_t next_start);
  static MortonOctreeError last_range_does_not_cover_root(std::uint64_t end,
                                                          std::uint64_t expected);
  static MortonOctreeError leaf_index_out_of_bounds(std::uint64_t index, std::uint64_t len);
  static MortonOctreeError cannot_split_max_depth(const MortonKey& key, std::uint8_t max_depth);
  static MortonOctreeError leaf_key_not_found(const MortonKey& key);

  Kind kind() const { return kind_; }
  // The fields in the order of the variant's declaration (0 when absent); a
  // key-carrying variant keeps its key in key_prefix / key_depth.
  std::uint64_t first() const { return a_; }
  std::uint64_t second() const { return b_; }

  // The display text, e.g. "Morton prefix 0b1000 does not fit depth 1".
  std::string message() const;
  // The variant with its fields, e.g. "PrefixExceedsDepth { prefix: 8, depth: 1 }".
  std::string debug() const;

  friend bool operator==(const MortonOctreeError&, const MortonOctreeError&) = default;

 private:
  MortonOctreeError(Kind k, std::uint64_t a = 0, std::uint64_t b = 0, std::uint64_t key_prefix = 0,
                    std::uint8_t key_depth = 0)
      : kind_(k), a_(a), b_(b), key_prefix_(key_prefix), key_depth_(key_depth) {}
  Kind kind_;
  std::uint64_t a_;
  std::uint64_t b_;
  std::uint64_t key_prefix_;
  std::uint8_t key_depth_;
};

template <class T>
using MortonResult = std::expected<T, MortonOctreeError>;

// Success when max > min on every axis (NaN fails).
MortonResult<void> validate_root_bound(const Box3& bound);

struct MortonKey {
  std::uint64_t prefix = 0;
  std::uint8_t depth = 0;

  static constexpr MortonKey root() { return {0, 0}; }

  // Checks, in order: max_depth <= 21, depth <= max_depth, prefix < 8^depth.
  MortonResult<void> validate(std::uint8_t max_depth) const;

  // The prefix of cell (x, y, z) at `depth`: coarsest level first.
  static MortonResult<std::uint64_t> encode(std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                            std::uint8_t depth);
  // encode, then validate against max_depth.
  static MortonResult<MortonKey> from_cell(const CellCoords& cell, std::uint8_t depth,
                                           std::uint8_t max_depth);
  // Cell coordinates at the key's own depth.
  MortonResult<CellCoords> cell_coords(std::uint8_t max_depth) const;
  MortonResult<CellRange> fine_cell_range(std::uint8_t max_depth) const;
  // (prefix * 8 + octant, depth + 1). The octant is checked first.
  MortonResult<MortonKey> child(std::uint8_t octant) const;
  // The key's cell inside the root box, in single precision: size = extent /
  // 2^depth, min = root min + coordinate * size, max = min + size.
  static MortonResult<Box3> cell_bounds(const Box3& root, std::uint8_t max_depth,
                                        const MortonKey& key);
  // The prefix of the cell holding the point at `depth`: none outside the
  // closed root box (NaN is outside) or for depth > 21; a point on a max face
  // falls into the last cell.
  static std::optional<std::uint64_t> from_point(const Box3& root, std::uint8_t depth,
                                                 const Vec3f& point);

  // Code and exclusive range end at max_depth; the key must be valid for it.
  std::uint64_t code(std::uint8_t max_depth) const {
    return prefix << (3u * static_cast<unsigned>(max_depth - depth));
  }
  std::uint64_t range_end(std::uint8_t max_depth) const {
    return (prefix + 1) << (3u * static_cast<unsigned>(max_depth - depth));
  }

  // "MortonKey { prefix: 0, depth: 0 }"
  std::string debug() const;

  friend bool operator==(const MortonKey&, const MortonKey&) = default;
};

// The end of the domain at max_depth: 8^max_depth (2^63 at 21).
inline std::uint64_t domain_end(std::uint8_t max_depth) {
  return std::uint64_t{1} << (3u * max_depth);
}

struct MortonKeyHash {
  std::size_t operator()(const MortonKey& k) const {
    // The depth goes to the top bits, which a prefix of depth < 21 never uses.
    const std::uint64_t h = k.prefix ^ (std::uint64_t{k.depth} << 58);
    return std::hash<std::uint64_t>{}(h * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace morton_octree
