#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavel-utils/fatal.h"
#include "kavelune-core/island/hierarchy.h"
#include "kavelune-core/island/union_find.h"

using namespace kavelune_core;

namespace {

std::vector<ArticulationTriple> triples_of(HierarchicalUnionFind& uf, std::size_t n) {
  std::vector<ArticulationTriple> t;
  for (uint32_t i = 0; i < n; ++i) t.push_back({uf.islands.find(i), uf.mass_groups.find(i), i});
  sort_triples(t);
  return t;
}

}  // namespace

TEST(UnionFind, MassGroupJoinImpliesIslandJoinButNotConversely) {
  HierarchicalUnionFind uf;
  uf.reset(8);
  uf.union_mass_groups(2, 5);
  uf.union_islands(5, 7);
  EXPECT_EQ(uf.islands.find(2), uf.islands.find(7));
  EXPECT_EQ(uf.mass_groups.find(2), uf.mass_groups.find(5));
  EXPECT_NE(uf.mass_groups.find(7), uf.mass_groups.find(5));

  uf.union_islands(3, 1);
  auto t = triples_of(uf, 8);
  // 1 and 3 share the island root, keep their own groups, and sort side by side.
  auto pos = [&](uint32_t a) {
    return std::find_if(t.begin(), t.end(), [&](auto& x) { return x.articulation == a; }) -
           t.begin();
  };
  EXPECT_EQ(std::abs(pos(1) - pos(3)), 1);
  EXPECT_EQ(t[pos(1)].island, t[pos(3)].island);
  EXPECT_NE(t[pos(1)].mass_group, t[pos(3)].mass_group);
}

TEST(UnionFind, GrowsToTwiceItsLengthAndResetsEveryStep) {
  HierarchicalUnionFind uf;
  EXPECT_EQ(uf.islands.parent.size(), 1024u);
  uf.reset(1500);
  EXPECT_EQ(uf.islands.parent.size(), 2048u);
  EXPECT_EQ(uf.mass_groups.rank.size(), 2048u);
  EXPECT_EQ(uf.count, 1500u);
  uf.union_mass_groups(0, 1499);
  uf.reset(1500);  // no coupling carries over
  EXPECT_NE(uf.islands.find(0), uf.islands.find(1499));
  EXPECT_THROW(uf.islands.find(4096), kavel_utils::Fatal);
}

TEST(UnionFind, UnionByRankAndPathCompression) {
  UnionFind uf(6);
  uf.unite(0, 1);  // equal ranks: 1 hangs under 0, rank of 0 becomes 2
  EXPECT_EQ(uf.parent[1], 0u);
  EXPECT_EQ(uf.rank[0], 2);
  uf.unite(2, 0);  // smaller rank root 2 hangs under 0
  EXPECT_EQ(uf.parent[2], 0u);
  uf.unite(3, 4);
  uf.unite(4, 5);
  uf.unite(5, 1);  // ranks 2 and 2: root 0 (of 1) hangs under 3
  EXPECT_EQ(uf.find(2), 3u);
  EXPECT_EQ(uf.parent[2], 3u);  // compressed onto the root
}

TEST(IslandHierarchy, BuildsIslandsGroupsAndOffsets) {
  // Articulations: 0 (2 dofs), 1 (3 dofs, acc damping), 2 (0 dofs), 3 (1 dof).
  std::vector<ArticulationDofInfo> arts = {
      {0, 2, false}, {2, 3, true}, {5, 0, false}, {5, 1, false}};
  HierarchicalUnionFind uf;
  uf.reset(4);
  uf.union_mass_groups(3, 0);  // one group {0, 3}
  uf.union_islands(1, 3);      // island {0, 1, 3}
  auto t = triples_of(uf, 4);
  ConstraintIslandHierarchy h;
  h.build(arts, 6, t);

  ASSERT_EQ(h.islands.size(), 2u);
  ASSERT_EQ(h.mass_groups.size(), 3u);
  const ConstraintIsland& big = h.islands[h.member_of(0).island];
  EXPECT_EQ(big.num_dofs, 6u);
  EXPECT_EQ(big.num_articulation, 3u);
  EXPECT_EQ(big.num_massgroups, 2u);
  EXPECT_TRUE(big.has_acc_damping);
  EXPECT_EQ(big.h_size, 3u * 3u + 3u * 3u);
  // The group {0, 3}: second member offset by the first's dof count.
  const IslandMember& m0 = h.member_of(0);
  const IslandMember& m3 = h.member_of(3);
  EXPECT_EQ(m0.mass_group, m3.mass_group);
  EXPECT_EQ(m3.group_dof_offset, 2u);
  EXPECT_EQ(h.mass_groups[m0.mass_group].num_dofs, 3u);
  EXPECT_FALSE(h.mass_groups[m0.mass_group].has_acc_damping);
  // Zero-dof articulation 2: its own island with a 0×0 block.
  const ConstraintIsland& empty = h.islands[h.member_of(2).island];
  EXPECT_EQ(empty.num_dofs, 0u);
  EXPECT_EQ(empty.h_size, 0u);
  EXPECT_EQ(h.h_size_total, 18u);
  // Dof positions inside the island: a permutation of 0..5 over the dofs.
  std::vector<uint64_t> idx = h.dof_island_index;
  std::sort(idx.begin(), idx.end());
  EXPECT_THAT(idx, ::testing::ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_EQ(h.dof_island_index[5], m3.island_dof_offset);
}

TEST(IslandHierarchy, NoJoinsMeansOneIslandPerArticulationAndEmptyIsEmpty) {
  std::vector<ArticulationDofInfo> arts = {{0, 1, false}, {1, 2, false}, {3, 1, false}};
  HierarchicalUnionFind uf;
  uf.reset(3);
  auto t = triples_of(uf, 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(t[i], (ArticulationTriple{i, i, i}));
  ConstraintIslandHierarchy h;
  h.build(arts, 4, t);
  EXPECT_EQ(h.islands.size(), 3u);
  EXPECT_EQ(h.islands[1].h_offset, 1u);
  EXPECT_EQ(h.islands[2].h_offset, 5u);

  h.build({}, 0, {});
  EXPECT_TRUE(h.islands.empty());
  EXPECT_TRUE(h.articulation_slot.empty());
  EXPECT_TRUE(h.dof_island_index.empty());
  EXPECT_EQ(h.h_size_total, 0u);
}

TEST(IslandHierarchy, SortUsesTheWholeTripleAboveTwenty) {
  std::vector<ArticulationTriple> t;
  for (uint32_t i = 0; i < 30; ++i) t.push_back({(29 - i) % 3, 29 - i, 29 - i});
  sort_triples(t);
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
  EXPECT_EQ(t[0], (ArticulationTriple{0, 0, 0}));
}
