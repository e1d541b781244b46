#include "morton-octree/morton_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morton_octree {
namespace {

using E = MortonOctreeError;

TEST(MortonKey, EncodeInterleavesCoarsestLevelFirst) {
  struct Case {
    std::uint32_t x, y, z;
    std::uint8_t depth;
    MortonResult<std::uint64_t> want;
  };
  const Case cases[] = {
      {1, 0, 1, 1, 5},
      {1, 0, 0, 2, 4},
      {2, 0, 0, 2, 32},
      {3, 2, 1, 2, 0b110101},
      {0, 0, 0, 0, 0},
      {4, 0, 0, 2, std::unexpected(E::prefix_exceeds_depth(4, 2))},
      {0, 0, 0, 22, std::unexpected(E::max_depth_too_large(22))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MortonKey::encode(c.x, c.y, c.z, c.depth), c.want)
        << c.x << " " << c.y << " " << c.z << " at " << int(c.depth);
    if (c.want) {
      const MortonKey k{*c.want, c.depth};
      EXPECT_EQ(k.cell_coords(c.depth), (CellCoords{c.x, c.y, c.z})) << "decode inverts encode";
    }
  }
}

// Each variant's display text and debug form.
TEST(MortonKey, ErrorTexts) {
  const MortonKey root = MortonKey::root();
  struct Case {
    E error;
    const char* message;
    const char* debug;
  };
  const Case cases[] = {
      {E::max_depth_too_large(22), "Morton octree max depth 22 exceeds 21",
       "MaxDepthTooLarge { max_depth: 22 }"},
      {E::depth_exceeds_max_depth(3, 2), "Morton key depth 3 exceeds max depth 2",
       "DepthExceedsMaxDepth { depth: 3, max_depth: 2 }"},
      {E::prefix_exceeds_depth(8, 1), "Morton prefix 0b1000 does not fit depth 1",
       "PrefixExceedsDepth { prefix: 8, depth: 1 }"},
      {E::invalid_octant(9), "Morton child octant must be in 0..8, got 9", "InvalidOctant(9)"},
      {E::degenerate_root_bound(), "Morton octree root bound is degenerate", "DegenerateRootBound"},
      {E::empty_leaves(), "Morton octree must contain at least one leaf", "EmptyLeaves"},
      {E::first_range_does_not_start_at_zero(1), "first Morton leaf range starts at 1, expected 0",
       "FirstRangeDoesNotStartAtZero { start: 1 }"},
      {E::overlapping_ranges(8, 0), "Morton leaf ranges overlap: previous end 8, next start 0",
       "OverlappingRanges { previous_end: 8, next_start: 0 }"},
      {E::range_gap(3, 4), "Morton leaf ranges have a gap: previous end 3, next start 4",
       "RangeGap { previous_end: 3, next_start: 4 }"},
      {E::last_range_does_not_cover_root(7, 8),
       "last Morton leaf range ends at 7, expected full domain end 8",
       "LastRangeDoesNotCoverRoot { end: 7, expected: 8 }"},
      {E::leaf_index_out_of_bounds(4, 1), "Morton leaf index 4 out of bounds for 1 leaves",
       "LeafIndexOutOfBounds { index: 4, len: 1 }"},
      {E::cannot_split_max_depth(root, 0),
       "cannot split Morton leaf MortonKey { prefix: 0, depth: 0 } because it is already at max "
       "depth 0",
       "CannotSplitMaxDepth { key: MortonKey { prefix: 0, depth: 0 }, max_depth: 0 }"},
      {E::leaf_key_not_found({5, 1}),
       "Morton leaf key MortonKey { prefix: 5, depth: 1 } is not a current leaf",
       "LeafKeyNotFound(MortonKey { prefix: 5, depth: 1 })"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(MortonKey, ValidateChildAndRanges) {
  EXPECT_EQ(MortonKey({8, 1}).validate(3), std::unexpected(E::prefix_exceeds_depth(8, 1)));
  EXPECT_EQ(MortonKey({1, 0}).validate(3), std::unexpected(E::prefix_exceeds_depth(1, 0)));
  EXPECT_EQ(MortonKey({0, 4}).validate(3), std::unexpected(E::depth_exceeds_max_depth(4, 3)));
  EXPECT_EQ(MortonKey({0, 0}).validate(22), std::unexpected(E::max_depth_too_large(22)));
  EXPECT_TRUE(MortonKey({7, 1}).validate(21));
  EXPECT_EQ(domain_end(21), std::uint64_t{1} << 63);

  EXPECT_EQ(MortonKey({5, 1}).child(3), (MortonKey{43, 2}));
  EXPECT_EQ(MortonKey({5, 1}).child(8), std::unexpected(E::invalid_octant(8)));
  EXPECT_EQ(MortonKey({0, 21}).child(0), std::unexpected(E::depth_exceeds_max_depth(22, 21)));

  const MortonKey k{6, 1};  // x and y upper halves
  EXPECT_EQ(k.code(3), 6u * 64);
  EXPECT_EQ(k.range_end(3), 7u * 64);
  EXPECT_EQ(k.fine_cell_range(3), (CellRange{{4, 4, 0}, {8, 8, 4}}));
}

TEST(MortonKey, PointsAndCells) {
  const Box3 root{{-1, 0, 2}, {1, 4, 3}};
  EXPECT_EQ(MortonKey::cell_bounds(root, 2, MortonKey::root()), root);
  EXPECT_EQ(MortonKey::cell_bounds(root, 2, {7, 1}), (Box3{{0, 2, 2.5f}, {1, 4, 3}}));
  EXPECT_EQ(MortonKey::cell_bounds({{0, 0, 0}, {1, 0, 1}}, 2, {0, 0}),
            std::unexpected(E::degenerate_root_bound()));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Vec3f p;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {{1, 4, 3}, 511},  // the max corner falls into the last cell on each axis
      {{-1, 0, 2}, 0},
      {{0.01f, 1.5f, 2.3f}, 0b100'011'010},  // cell (4, 3, 2)
      {{1.0001f, 4, 3}, std::nullopt},
      {{nan, 1, 2.5f}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MortonKey::from_point(root, 3, c.p), c.want) << c.p[0] << " " << c.p[1];
  }
  EXPECT_EQ(MortonKey::from_point(root, 22, {0, 1, 2.5f}), std::nullopt);
}

}  // namespace
}  // namespace morton_octree
