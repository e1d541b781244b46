#include "morton-octree/morton_octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace morton_octree {
namespace {

using E = MortonOctreeError;
using Octree = MortonOctree<int>;

const Box3 kUnit{{0, 0, 0}, {1, 1, 1}};

// Splits with the payload = the child's octant.
MortonResult<ChildIndices> split(Octree& o, std::size_t i) {
  return o.split_leaf(i, [](const MortonKey& k) { return static_cast<int>(k.prefix & 7); });
}

std::vector<Octree::Leaf> depth_one_leaves() {
  std::vector<Octree::Leaf> out;
  for (std::uint64_t o = 0; o < 8; ++o) out.push_back({int(o), {o, 1}});
  return out;
}

TEST(MortonOctree, CreateAndSplit) {
  EXPECT_EQ(Octree::create(kUnit, 22, 0).error().message(),
            "Morton octree max depth 22 exceeds 21");
  EXPECT_EQ(Octree::create({{0, 0, 0}, {1, 1, 0}}, 2, 0).error(), E::degenerate_root_bound());
  Octree flat = *Octree::create(kUnit, 0, 0);
  EXPECT_EQ(split(flat, 0).error().message(),
            "cannot split Morton leaf MortonKey { prefix: 0, depth: 0 } because it is already at "
            "max depth 0");

  Octree o = *Octree::create(kUnit, 3, 0);
  EXPECT_EQ(split(o, 1).error(), E::leaf_index_out_of_bounds(1, 1));
  ASSERT_EQ(split(o, 0), (ChildIndices{0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(split(o, 3), (ChildIndices{3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_EQ(o.leaves().size(), 15u);
  // Still sorted and gap-free: the list validates as it is.
  EXPECT_TRUE(Octree::from_leaves(kUnit, 3, o.leaves()).has_value());

  // The first child of octant 3 shares the octant's code: only the exact
  // key is a leaf.
  EXPECT_EQ(o.find_leaf({3 * 8, 2}), 3u);
  EXPECT_EQ(o.find_leaf({3, 1}), std::nullopt);
  EXPECT_EQ(o.find_leaf({4, 1}), 11u);
  EXPECT_EQ(o.leaf_for_code(3 * 64 + 9), 4u);
  EXPECT_EQ(o.leaf_for_code(511), 14u);
  EXPECT_EQ(o.leaf_for_code(512), std::nullopt);
}

TEST(MortonOctree, FromLeavesSortsAndRefusesBadCover) {
  std::vector<Octree::Leaf> shuffled = depth_one_leaves();
  std::mt19937 rng(7);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  const auto o = Octree::from_leaves(kUnit, 1, shuffled);
  ASSERT_TRUE(o.has_value());
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(o->leaves()[i].key.prefix, i);

  for (std::uint64_t missing = 0; missing < 8; ++missing) {
    auto leaves = depth_one_leaves();
    leaves.erase(leaves.begin() + static_cast<std::ptrdiff_t>(missing));
    const E want = missing == 0   ? E::first_range_does_not_start_at_zero(1)
                   : missing == 7 ? E::last_range_does_not_cover_root(7, 8)
                                  : E::range_gap(missing, missing + 1);
    EXPECT_EQ(Octree::from_leaves(kUnit, 1, leaves).error(), want) << missing;
  }
  EXPECT_EQ(Octree::from_leaves(kUnit, 1, {{0, {0, 0}}, {0, {3, 1}}}).error(),
            E::overlapping_ranges(8, 3));
  EXPECT_EQ(Octree::from_leaves(kUnit, 1, {}).error(), E::empty_leaves());
  EXPECT_EQ(Octree::from_leaves(kUnit, 1, {{0, {0, 0}}, {0, {9, 1}}, {0, {0, 2}}}).error(),
            E::prefix_exceeds_depth(9, 1))
      << "leaf checks in input order come before the ranges";
}

// Face-touching leaves of a finished octree differ by at most `diff` levels.
void expect_balanced(const Octree& o, unsigned diff) {
  const auto& l = o.leaves();
  std::vector<CellRange> r;
  for (const auto& leaf : l) r.push_back(*leaf.key.fine_cell_range(o.max_depth()));
  for (std::size_t i = 0; i < l.size(); ++i) {
    for (std::size_t j = 0; j < l.size(); ++j) {
      if (l[j].key.depth <= l[i].key.depth + diff) continue;
      for (int axis = 0; axis < 3; ++axis) {
        for (bool pos : {false, true}) {
          EXPECT_FALSE(detail::touches_face(r[i], r[j], axis, pos))
              << l[i].key.debug() << " against " << l[j].key.debug();
        }
      }
    }
  }
}

TEST(MortonOctree, BalanceOfRandomRefinements) {
  std::mt19937 rng(11);
  std::size_t added = 0;
  for (int trial = 0; trial < 20; ++trial) {
    Octree o = *Octree::create(kUnit, 5, 0);
    const int splits = 5 + trial * 2;
    for (int s = 0; s < splits; ++s) {
      // Refine a random leaf, preferring deep ones so that steps appear.
      std::vector<std::size_t> can;
      for (std::size_t i = 0; i < o.leaves().size(); ++i) {
        if (o.leaves()[i].key.depth < o.max_depth()) can.push_back(i);
      }
      std::sort(can.begin(), can.end(), [&](std::size_t a, std::size_t b) {
        return o.leaves()[a].key.depth > o.leaves()[b].key.depth;
      });
      const std::size_t pick = can[rng() % std::min<std::size_t>(can.size(), 3)];
      ASSERT_TRUE(split(o, pick).has_value());
    }
    std::vector<MortonKey> before;
    for (const auto& l : o.leaves()) before.push_back(l.key);
    ASSERT_TRUE(o.balance(1, split).has_value());
    added += o.leaves().size() - before.size();
    expect_balanced(o, 1);
    EXPECT_TRUE(Octree::from_leaves(kUnit, 5, o.leaves()).has_value());
    // Balancing only splits: every old leaf is a leaf or an ancestor of one.
    for (const MortonKey& k : before) {
      const auto i = o.leaf_for_code(k.code(5));
      ASSERT_TRUE(i.has_value());
      EXPECT_GE(o.leaves()[*i].key.depth, k.depth);
    }
  }
  EXPECT_GT(added, 0u) << "the refinements must need balancing";
}

TEST(MortonOctree, BalanceIgnoresEdgeAndCornerNeighbours) {
  Octree single = *Octree::create(kUnit, 3, 0);
  ASSERT_TRUE(single.balance(1, split).has_value());
  EXPECT_EQ(single.leaves().size(), 1u);

  // Octant 6 (x and y upper, z lower) refined to depth 3 in its corner at
  // (4..6, 4..6, 2..4) fine cells: those leaves meet octant 0 only along the
  // edge x = y = 4, but octants 2 and 4 across a face.
  Octree o = *Octree::create(kUnit, 3, 0);
  ASSERT_TRUE(split(o, 0));
  ASSERT_TRUE(split(o, *o.find_leaf({6, 1})));
  ASSERT_TRUE(split(o, *o.find_leaf({6 * 8 + 1, 2})));
  ASSERT_TRUE(o.balance(1, split).has_value());
  expect_balanced(o, 1);
  EXPECT_TRUE(o.find_leaf({0, 1}).has_value()) << "edge neighbour split";
  EXPECT_FALSE(o.find_leaf({2, 1}).has_value());
  EXPECT_FALSE(o.find_leaf({4, 1}).has_value());
}

TEST(MortonOctree, BalancePassesTheSplitErrorThrough) {
  Octree o = *Octree::create(kUnit, 3, 0);
  ASSERT_TRUE(split(o, 0));
  ASSERT_TRUE(split(o, 7));
  ASSERT_TRUE(split(o, 7));  // depth 3 in octant 7's corner against octants 3, 5, 6
  struct Refused {
    int code;
    explicit Refused(const E&) : code(0) {}
    explicit Refused(int c) : code(c) {}
  };
  auto r = o.balance(1, [](Octree&, std::size_t) -> std::expected<ChildIndices, Refused> {
    return std::unexpected(Refused(42));
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, 42);
}

}  // namespace
}  // namespace morton_octree
