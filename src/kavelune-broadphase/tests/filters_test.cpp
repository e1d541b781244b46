#include <gtest/gtest.h>

#include "kavelune-broadphase/testing/scene_fixture.h"

namespace kavelune_broadphase {
namespace {

using S = IgnoreGroupSummary;

TEST(PairFilters, MaskTable) {
  struct Case {
    std::uint32_t ga, wa, gb, wb;
    bool pass;
  } cases[] = {{1, 2, 2, 0, true}, {1, 1, 2, 2, false}, {2, 0, 1, 2, true}, {4, 4, 4, 0, true}};
  for (const Case& c : cases) {
    ColliderEntry a, b;
    a.group = c.ga, a.collide_with = c.wa, b.group = c.gb, b.collide_with = c.wb;
    EXPECT_EQ(mask_passes(a, b), c.pass) << c.ga << " " << c.wa << " " << c.gb << " " << c.wb;
  }
}

TEST(PairFilters, SummaryJoinTable) {
  const S g = S::single({7}), h = S::single({8});
  const S e = S::empty(), u = S::ungrouped(), m = S::mixed();
  struct Case {
    S a, b, want;
  } cases[] = {{e, e, e}, {e, u, u}, {e, g, g}, {e, m, m}, {u, u, u}, {u, g, m},
               {u, m, m}, {g, g, g}, {g, h, m}, {g, m, m}, {m, m, m}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.join(c.b), c.want);
    EXPECT_EQ(c.b.join(c.a), c.want);
  }
  EXPECT_TRUE(may_skip(g, g));
  EXPECT_FALSE(may_skip(g, h));
  EXPECT_FALSE(may_skip(u, u));
}

// Links: 1 (flagged) -> 2 (flagged) -> 3; 4 unflagged under the world.
struct Flagged : ::testing::Test {
  testing::SceneBuilder b;
  FilterModelInput hl;
  std::uint32_t c1, c1b, c2, c3, c4;
  SceneTopology topo;
  void SetUp() override {
    const auto l1 = b.add_link(0), l2 = b.add_link(l1), l3 = b.add_link(l2), l4 = b.add_link(0);
    c1 = b.add_sphere(l1, 1), c1b = b.add_sphere(l1, 1), c2 = b.add_sphere(l2, 1);
    c3 = b.add_sphere(l3, 1), c4 = b.add_sphere(l4, 1);
    const bool flags[] = {false, true, true, false, false};
    const std::uint32_t parents[] = {0, 0, 1, 2, 0};
    for (std::uint32_t l = 0; l < 5; ++l) {
      hl.links.push_back(HlLinkInfo{"link" + std::to_string(l),
                                    l ? std::optional<std::uint64_t>(parents[l]) : std::nullopt,
                                    flags[l],
                                    {l}});
    }
    hl.collider_link = {1, 1, 2, 3, 4};
    topo = make_topology(b.input());
  }
};

TEST_F(Flagged, OutermostFlaggedLinkGroupsItsSubtree) {
  const auto groups = collider_groups(hl);
  for (auto c : {c1, c1b, c2, c3}) EXPECT_EQ(groups[c], IgnoreCollisionGroup{1});
  EXPECT_FALSE(groups[c4].has_value());
  const PairFilter f = full_pair_filter(groups, {});
  EXPECT_FALSE(f.test(topo.colliders, c1, c1b));
  EXPECT_FALSE(f.test(topo.colliders, c3, c1));
  EXPECT_TRUE(f.test(topo.colliders, c4, c3));
  hl.links[1].disable_self_collision = hl.links[2].disable_self_collision = false;
  EXPECT_TRUE(full_pair_filter(collider_groups(hl), {}).test(topo.colliders, c1, c1b));
  hl.collider_link[c1] = std::nullopt;
  EXPECT_FALSE(collider_groups(hl)[c1].has_value());
}

TEST_F(Flagged, SummariesAndSetChoice) {
  auto groups = collider_groups(hl);
  const NodeSummaries s = node_summaries(topo, groups);
  EXPECT_EQ(s.subtree[1], S::single({1}));
  EXPECT_EQ(s.self[0], S::empty());
  EXPECT_EQ(s.subtree[0], S::mixed());
  EXPECT_EQ(s.subtree[4], S::ungrouped());
  EXPECT_EQ(choose_filter_set(topo, groups, {}).kind(), FilterSetKind::C);
  const std::pair<std::string, std::string> same[] = {{"link2", "link4"}};
  EXPECT_EQ(choose_filter_set(topo, groups, *collision_ignore_pairs(hl, topo, same)).kind(),
            FilterSetKind::D);
  std::vector<std::optional<IgnoreCollisionGroup>> none(groups.size());
  EXPECT_EQ(choose_filter_set(topo, none, {}).kind(), FilterSetKind::A);
  const std::pair<std::string, std::string> pair[] = {{"link1", "link4"}};
  EXPECT_EQ(choose_filter_set(topo, none, *collision_ignore_pairs(hl, topo, pair)).kind(),
            FilterSetKind::B);
  EXPECT_EQ(kavel_utils::debug_string(choose_filter_set(topo, none, {})),
            "BvhFilterSet { traversal_filter: AllPairs, pair_filter: (CollisionMaskPairFilter,) }");
  EXPECT_EQ(kavel_utils::debug_string(S::single({3})), "Single(IgnoreCollisionGroup(3))");
}

TEST_F(Flagged, IgnoredLinkPairs) {
  // One link named twice: every pair among its own colliders, nothing else.
  const std::pair<std::string, std::string> same[] = {{"link1", "link1"}};
  const auto ign = collision_ignore_pairs(hl, topo, same);
  ASSERT_TRUE(ign);
  EXPECT_EQ(ign->pairs.size(), 1u);
  EXPECT_TRUE(ign->pairs.contains(OrderedPair::make(c1, c1b)));
  const std::pair<std::string, std::string> two[] = {{"link1", "link4"}};
  const auto ign2 = collision_ignore_pairs(hl, topo, two);
  EXPECT_EQ(ign2->pairs.size(), 2u);
  const PairFilter f = full_pair_filter(std::vector<std::optional<IgnoreCollisionGroup>>(5), *ign2);
  EXPECT_FALSE(f.test(topo.colliders, c4, c1));
  EXPECT_TRUE(f.test(topo.colliders, c4, c2));
  const std::pair<std::string, std::string> bad[] = {{"link1", "ghost"}};
  EXPECT_EQ(collision_ignore_pairs(hl, topo, bad).error().message, "invalid link id: ghost");
}

}  // namespace
}  // namespace kavelune_broadphase
