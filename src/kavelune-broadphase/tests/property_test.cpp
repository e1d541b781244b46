// Random scenes: the grid and the hierarchy must report exactly the pairs that
// an exhaustive check of every collider pair finds (strictly overlapping boxes
// or a box reaching a plane, passing the model's filters). The hierarchy never
// pairs two colliders of one node, so those pairs are left out of its oracle.

#include <gtest/gtest.h>

#include <cmath>

#include "kavelune-broadphase/testing/scene_fixture.h"

namespace kavelune_broadphase {
namespace {

using testing::as_set;
using testing::Runner;
using testing::SceneBuilder;
namespace km = kavelune_core::model;

struct RandomScene {
  SceneBuilder builder;
  FilterModelInput hl;
  std::vector<std::pair<std::string, std::string>> ignores;
};

// n colliders on a random link forest with mocap bodies, world colliders and
// planes; random masks; optionally self-collision flags and ignored pairs.
RandomScene random_scene(std::mt19937& rng, std::size_t n, bool flags, bool with_ignores) {
  RandomScene s;
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](std::size_t k) {
    return std::uniform_int_distribution<std::size_t>(0, k - 1)(rng);
  };
  const float side = 2.0f * std::cbrt(float(n));
  const std::size_t links = 1 + n / 3;
  for (std::size_t l = 1; l < links; ++l) {
    const std::uint32_t parent = std::uint32_t(pick(std::min<std::size_t>(l, l < 20 ? 1 : l)));
    const Quatf q = Quatf(uni(-1, 1), uni(-1, 1), uni(-1, 1), uni(-1, 1)).normalized();
    s.builder.add_link(parent, Vec3f(uni(0, side), uni(0, side), uni(0, side * 0.3f)), q);
  }
  const std::size_t mocaps = 1 + n / 50;
  for (std::size_t m = 0; m < mocaps; ++m)
    s.builder.add_mocap(Vec3f(uni(0, side), uni(0, side), uni(0, side * 0.3f)));
  const std::uint32_t masks[] = {1, 1, 1, 2, 3, 4};
  std::size_t planes = 0;
  for (std::size_t c = 0; c < n; ++c) {
    const float r = uni(0, 1);
    std::uint32_t node;
    if (r < 0.15f) {
      node = 0;
    } else if (r < 0.25f) {
      node = s.builder.mocap_node(std::uint32_t(pick(mocaps)));
    } else {
      node = std::uint32_t(1 + pick(links - 1));
    }
    Vec3f local(uni(-0.5f, 0.5f), uni(-0.5f, 0.5f), uni(-0.5f, 0.5f));
    if (node == 0) local = Vec3f(uni(0, side), uni(0, side), uni(0, side * 0.3f));
    if (planes < 3 && uni(0, 1) < 0.01f) {
      ++planes;
      const Quatf q = Quatf(uni(-0.2f, 0.2f), uni(-0.2f, 0.2f), 0.0f, 1.0f).normalized();
      s.builder.add_plane(node, uni(0, 0.2f), local, q);
      continue;
    }
    ColliderShape shape;
    if (uni(0, 1) < 0.5f) {
      shape = {{km::ShapeKind::Cuboid, {uni(0.05f, 0.8f), uni(0.05f, 0.8f), uni(0.05f, 0.8f)}, 0},
               uni(0, 0.05f)};
    } else {
      shape = {{km::ShapeKind::Capsule, {uni(0.0f, 0.5f), uni(0.05f, 0.5f), 0}, 0}, 0.0f};
    }
    const Quatf q = Quatf(uni(-1, 1), uni(-1, 1), uni(-1, 1), uni(-1, 1)).normalized();
    s.builder.add(node, shape, local, q, masks[pick(6)], masks[pick(6)]);
  }
  // High-level links mirror the low-level ones; mocap colliders have none.
  const auto& in = s.builder.input();
  for (std::size_t l = 0; l < in.link_parent.size(); ++l) {
    HlLinkInfo info;
    info.name = "link" + std::to_string(l);
    if (l > 0) info.parent = in.link_parent[l];
    info.disable_self_collision = flags && l > 0 && uni(0, 1) < 0.2f;
    info.low_links = {std::uint32_t(l)};
    s.hl.links.push_back(info);
  }
  for (const ColliderEntry& c : in.colliders) {
    s.hl.collider_link.push_back(
        c.node < in.link_parent.size() ? std::optional<std::uint64_t>(c.node) : std::nullopt);
  }
  if (with_ignores) {
    for (int k = 0; k < 5; ++k) {
      s.ignores.emplace_back("link" + std::to_string(pick(links)),
                             "link" + std::to_string(pick(links)));
    }
  }
  return s;
}

testing::PairSet oracle(const BroadPhaseModel& m, const std::vector<WorldBox>& boxes,
                        const PairFilter& filter, bool skip_same_node) {
  testing::PairSet out;
  const auto& cols = m.topology.colliders;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    for (std::size_t j = i + 1; j < cols.size(); ++j) {
      const WorldBox& a = boxes[i];
      const WorldBox& b = boxes[j];
      bool touch;
      if (a.bounded && b.bounded) {
        touch = overlaps(a.box, b.box) && !(skip_same_node && cols[i].node == cols[j].node);
      } else if (a.bounded != b.bounded) {
        const std::size_t p = a.bounded ? j : i;
        const WorldBox& plane = a.bounded ? b : a;
        const WorldBox& box = a.bounded ? a : b;
        touch = box_reaches_plane(box.box, plane_normal(plane.rotation, m.topology.shape_axis),
                                  plane.translation, m.collider_shapes[p].margin);
      } else {
        touch = false;
      }
      if (!touch) continue;
      if (auto p = filter.test(cols, i, j)) out.insert(*p);
    }
  }
  return out;
}

void check_scene(std::uint32_t seed, std::size_t n, bool flags, bool with_ignores,
                 std::optional<FilterSetKind> expect_kind = std::nullopt) {
  std::mt19937 rng(seed);
  RandomScene s = random_scene(rng, n, flags, with_ignores);
  const BroadPhaseModel m = s.builder.build();
  auto groups = collider_groups(s.hl);
  auto ignores = collision_ignore_pairs(s.hl, m.topology, s.ignores);
  ASSERT_TRUE(ignores.has_value());
  const BvhFilterSet set = choose_filter_set(m.topology, groups, *ignores);
  if (expect_kind) {
    EXPECT_EQ(set.kind(), *expect_kind);
  }
  const BvhBroadPhase bvh(set);
  const GridBroadPhase grid(full_pair_filter(groups, *ignores));
  Runner rb, rg;
  auto transforms = s.builder.transforms();
  for (int step = 0; step < 2; ++step) {
    const auto bvh_pairs = rb.run(bvh, m, transforms);
    const auto grid_pairs = rg.run(grid, m, transforms);
    const auto bvh_set = as_set(bvh_pairs);
    EXPECT_EQ(bvh_set.size(), bvh_pairs.size()) << "a pair reported twice";
    EXPECT_EQ(as_set(grid_pairs).size(), grid_pairs.size()) << "a pair reported twice";
    const auto expected = oracle(m, rb.boxes, set.pair_filter, true);
    EXPECT_EQ(bvh_set, expected) << "seed " << seed << " n " << n;
    EXPECT_EQ(as_set(grid_pairs), oracle(m, rg.boxes, set.pair_filter, false))
        << "seed " << seed << " n " << n;
    // Move every link and mocap body a little for the second step.
    for (NodeTransform& t : transforms) t.r.array() += 0.3f;
    transforms[0] = NodeTransform{};
  }
}

TEST(BroadPhaseProperty, GridAndHierarchyMatchExhaustiveSearch) {
  const std::size_t sizes[] = {10, 37, 150, 600, 2500};
  std::uint32_t seed = 1;
  for (std::size_t n : sizes) {
    for (int rep = 0; rep < 3; ++rep) {
      check_scene(seed++, n, false, false, FilterSetKind::A);
      check_scene(seed++, n, false, true);
      check_scene(seed++, n, true, false);
      check_scene(seed++, n, true, true);
    }
  }
}

TEST(BroadPhaseProperty, TenThousandColliders) {
  check_scene(99, 10000, true, true);
}

}  // namespace
}  // namespace kavelune_broadphase
