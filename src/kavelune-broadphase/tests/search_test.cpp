#include <gtest/gtest.h>

#include <cmath>

#include "kavel-utils/profiler/profiler.h"
#include "kavelune-broadphase/testing/scene_fixture.h"

namespace kavelune_broadphase {
namespace {

using testing::as_set;
using testing::Runner;
using testing::SceneBuilder;

Aabb3 box(Vec3f lo, Vec3f hi) {
  return make_aabb(lo, hi);
}

TEST(SpatialGrid, Sizing) {
  struct Case {
    std::size_t n;
    Vec3f extent;
    std::uint64_t axis, cols, rows;
  } cases[] = {
      {25, {4, 4, 1}, 2, 2, 2},     // G = 3: 2 x 2
      {400, {4, 4, 1}, 2, 7, 6},    // G = 40: 7 x 6
      {1, {4, 4, 1}, 2, 2, 2},      // never fewer than 2 per axis
      {10, {10, 1, 3}, 1, 2, 2},    // y dropped, grid on (x, z)
      {10, {1, 1, 1}, 0, 2, 2},     // ties drop x
      {100, {8, 0, 0}, 1, 283, 2},  // y dropped; z counts as 0.001: sqrt(10 * 8000)
  };
  for (const Case& c : cases) {
    SpatialGrid g;
    g.size_for(box(Vec3f::Zero(), c.extent), c.n);
    EXPECT_EQ(g.axis, c.axis) << c.n;
    EXPECT_EQ(g.counts[0], c.cols) << c.n;
    EXPECT_EQ(g.counts[1], c.rows) << c.n;
  }
}

TEST(SpatialGrid, CellRanges) {
  SpatialGrid g;
  g.size_for(box(Vec3f::Zero(), Vec3f(4, 4, 1)), 400);  // 7 x 6 cells on (x, y)
  const float cu = g.cell_size[0];
  // Reaching exactly up to an inner boundary stays below it.
  CellRange r = g.cell_range(box(Vec3f(0.1f, 0.1f, 0), Vec3f(cu, 0.2f, 1)));
  EXPECT_EQ(r.lo_u, 0);
  EXPECT_EQ(r.hi_u, 0);
  // A zero-thickness box on a boundary still enters a cell.
  r = g.cell_range(box(Vec3f(2 * cu, 0.1f, 0), Vec3f(2 * cu, 0.2f, 1)));
  EXPECT_FALSE(r.empty());
  EXPECT_EQ(r.lo_u, 2);
  EXPECT_EQ(r.hi_u, 2);
  // ... also on the grid's far edge.
  r = g.cell_range(box(Vec3f(4, 0.1f, 0), Vec3f(4, 0.2f, 1)));
  EXPECT_EQ(r.lo_u, 6);
  EXPECT_EQ(r.hi_u, 6);
}

TEST(SpatialGrid, FlatBoxesOnABoundaryArePaired) {
  // Two zero-thickness boxes lying on one inner cell boundary.
  std::vector<Aabb3> boxes = {
      box(Vec3f(0, 0, 0), Vec3f(1, 1, 1)), box(Vec3f(3, 3, 0), Vec3f(4, 4, 1)),
      box(Vec3f(2, 1, 0), Vec3f(2, 2, 1)), box(Vec3f(2, 1.5f, 0), Vec3f(2, 3, 1))};
  const std::uint64_t ids[] = {0, 1, 2, 3};
  SpatialGrid g;
  std::vector<OrderedPair> out;
  g.build_and_pair(
      ids, std::nullopt, [&](std::uint64_t i) { return &boxes[i]; }, out);
  EXPECT_EQ(as_set(out).count(OrderedPair::make(2, 3)), 1u);
}

TEST(SpatialGrid, OverlapOverSeveralCellsGivesOnePair) {
  std::vector<Aabb3> boxes;
  for (int i = 0; i < 30; ++i) boxes.push_back(box(Vec3f(i, 0, 0), Vec3f(i + 0.5f, 1, 1)));
  boxes.push_back(box(Vec3f(0, 0, 0), Vec3f(30, 1, 1)));  // spans every cell
  std::vector<std::uint64_t> ids(boxes.size());
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i;
  SpatialGrid g;
  std::vector<OrderedPair> out;
  g.build_and_pair(
      ids, std::nullopt, [&](std::uint64_t i) { return &boxes[i]; }, out);
  EXPECT_EQ(as_set(out).size(), out.size());
  for (std::uint64_t i = 0; i < 30; ++i) EXPECT_EQ(as_set(out).count(OrderedPair::make(i, 30)), 1u);
}

TEST(CollectPairs, GridAboveNineEntries) {
  std::vector<Aabb3> boxes;
  for (int i = 0; i < 120; ++i)
    boxes.push_back(box(Vec3f(10.0f * i, 0, 0), Vec3f(10.0f * i + 1, 1, 1)));
  auto box_of = [&](std::uint64_t i) { return &boxes[i]; };
  std::vector<std::uint64_t> a(10), b(10), c(9), d(100);
  for (int i = 0; i < 10; ++i) a[i] = i, b[i] = 10 + i;
  for (int i = 0; i < 9; ++i) c[i] = i;
  for (int i = 0; i < 100; ++i) d[i] = 20 + i;
  SpatialGrid g;
  std::vector<OrderedPair> out;
  collect_pairs(g, box_of, a, std::span<const std::uint64_t>(b), out, true);
  EXPECT_TRUE(out.empty());  // the grid pairs only boxes sharing a cell
  collect_pairs(g, box_of, c, std::span<const std::uint64_t>(d), out, true);
  EXPECT_EQ(out.size(), 900u);  // double loop
  out.clear();
  const std::uint64_t shared[] = {1, 2};
  const std::uint64_t other[] = {2, 3};
  collect_pairs(g, box_of, shared, std::span<const std::uint64_t>(other), out, true);
  EXPECT_EQ(out.size(), 3u);  // (2, 2) skipped
  const std::uint64_t twice[] = {4, 4};
  EXPECT_THROW(collect_pairs(g, box_of, twice, std::nullopt, out, false), kavel_utils::Fatal);
}

// The worked order: a ground plane on the world link, two overlapping spheres
// on two links under it, both within the plane's margin.
TEST(Hierarchy, WorkedOrderWithAPlane) {
  SceneBuilder b;
  const auto l1 = b.add_link(0, Vec3f(0, 0, 0.5f)), l2 = b.add_link(0, Vec3f(0.5f, 0, 0.5f));
  b.add_plane(0, 0.1f);
  b.add_sphere(l1, 0.5f);
  b.add_sphere(l2, 0.5f);
  const BroadPhaseModel m = b.build();
  const BvhBroadPhase bvh{BvhFilterSet{}};
  namespace prof = kavel_utils::profiler;
  auto& queue = prof::profiler_event_queue();
  std::vector<prof::ProfileEvent> events;
  auto drain = [&] {
    events.clear();
    while (auto e = queue.try_pop()) events.push_back(std::move(*e));
  };
  prof::testing_hooks::force_profiler_switch(true);
  drain();
  Runner r;
  const auto pairs = r.run(bvh, m, b.transforms());
  prof::testing_hooks::force_profiler_switch(false);
  drain();
  const std::vector<OrderedPair> want = {OrderedPair::make(1, 2), OrderedPair::make(0, 2),
                                         OrderedPair::make(0, 1)};
  EXPECT_EQ(pairs, want);
  auto value = [&](const char* n) {
    for (auto& e : events)
      if (e.name == n) return e.value;
    return -1.0;
  };
  EXPECT_EQ(value("bvh_node_vs_node"), 1.0);
  EXPECT_EQ(value("bvh_aabb_vs_node"), 2.0);
  EXPECT_EQ(value("broad_phase_pairs"), 3.0);
  ASSERT_GE(events.size(), 2u);  // the count comes just before the span
  EXPECT_EQ(events[events.size() - 2].name, "broad_phase_pairs");
  EXPECT_EQ(events.back().name, "broad_phase");
  EXPECT_GE(events.back().value, 0.0);
  r.run(bvh, m, b.transforms());  // switch off: nothing recorded
  drain();
  EXPECT_TRUE(events.empty());
}

TEST(Hierarchy, TouchingSameNodeAndNaNBoxes) {
  SceneBuilder b;
  const auto l1 = b.add_link(0), l2 = b.add_link(l1), l3 = b.add_link(0);
  b.add_box(l1, Vec3f::Constant(0.5f));                      // 0
  b.add_box(l1, Vec3f::Constant(0.5f), Vec3f(0.2f, 0, 0));   // 1: same link as 0
  b.add_box(l2, Vec3f::Constant(0.5f), Vec3f(0.3f, 0, 0));   // 2: child link, overlaps
  b.add_box(l3, Vec3f::Constant(0.5f), Vec3f(-1.0f, 0, 0));  // 3: shares a face with 0
  const BroadPhaseModel m = b.build();
  const BvhBroadPhase bvh{BvhFilterSet{}};
  Runner r;
  const auto got = as_set(r.run(bvh, m, b.transforms()));
  EXPECT_EQ(got, (testing::PairSet{OrderedPair::make(0, 2), OrderedPair::make(1, 2)}));
  auto t = b.transforms();
  t[l3].r.x() = std::nanf("");
  EXPECT_TRUE(as_set(r.run(bvh, m, t)).count(OrderedPair::make(0, 2)));
  for (const auto& p : r.pairs) EXPECT_NE(p.second, 3u);
}

TEST(Hierarchy, NineAndTenRootChildrenGiveTheSameSet) {
  for (int n : {9, 10, 14}) {
    SceneBuilder b;
    for (int i = 0; i < n; ++i) b.add_sphere(b.add_link(0, Vec3f(0.6f * i, 0, 0)), 0.5f);
    b.add_box(0, Vec3f(20, 20, 0.1f), Vec3f(0, 0, -0.5f));  // static floor under them
    b.add_box(0, Vec3f(0.2f, 0.2f, 0.2f), Vec3f(0, 0, 5));  // far static
    const BroadPhaseModel m = b.build();
    Runner r;
    const auto got = r.run(BvhBroadPhase{BvhFilterSet{}}, m, b.transforms());
    EXPECT_EQ(got.size(), std::size_t(2 * n - 1)) << n;  // neighbours, and each on the floor
    EXPECT_EQ(as_set(got).size(), got.size());
  }
}

TEST(Planes, MarginDecidesReach) {
  for (const bool grid : {false, true}) {
    SceneBuilder b;
    b.add_plane(0, 0.01f);
    const auto near = b.add_link(0, Vec3f(0, 0, 0.505f)), far = b.add_link(0, Vec3f(5, 0, 0.52f));
    b.add_sphere(near, 0.5f);
    b.add_sphere(far, 0.5f);
    const auto plane2 = b.add_link(0);
    b.add_plane(plane2, 0.5f);
    const BroadPhaseModel m = b.build();
    Runner r;
    std::unique_ptr<BroadPhaseSearch> s;
    if (grid)
      s = std::make_unique<GridBroadPhase>(PairFilter{});
    else
      s = std::make_unique<BvhBroadPhase>(BvhFilterSet{});
    const auto got = as_set(r.run(*s, m, b.transforms()));
    EXPECT_TRUE(got.count(OrderedPair::make(0, 1))) << grid;
    EXPECT_FALSE(got.count(OrderedPair::make(0, 2))) << grid;
    EXPECT_FALSE(got.count(OrderedPair::make(0, 3))) << grid;  // planes never pair
  }
}

TEST(WorldBoxes, StaticEntriesKeptMovingRecomputedRotationSwapsExtents) {
  SceneBuilder b;
  const auto l1 = b.add_link(0);
  b.add_box(0, Vec3f(1, 2, 3));
  b.add_box(l1, Vec3f(1, 2, 3));
  const BroadPhaseModel m = b.build();
  auto t = b.transforms();
  std::vector<WorldBox> boxes;
  update_world_boxes(boxes, m.topology.colliders, m.collider_shapes, t);
  ASSERT_EQ(boxes.size(), 2u);
  t[0].r = kavelune_core::Vec3(100, 0, 0);  // the world link never moves; its entries stay
  t[l1] = testing::transform_of(Quatf(Eigen::AngleAxisf(float(M_PI / 2), Vec3f::UnitZ())),
                                Vec3f(0, 0, 1));
  update_world_boxes(boxes, m.topology.colliders, m.collider_shapes, t);
  EXPECT_EQ(box_max(boxes[0].box), Vec3f(1, 2, 3));
  EXPECT_TRUE(box_max(boxes[1].box).isApprox(Vec3f(2, 1, 4), 1e-5f));
}

TEST(BruteForce, ReportsFarPairsSubjectToFilters) {
  SceneBuilder b;
  b.add_box(b.add_link(0), Vec3f::Constant(0.1f));
  b.add_box(b.add_link(0, Vec3f(50, 0, 0)), Vec3f::Constant(0.1f));
  b.add_box(b.add_link(0), Vec3f::Constant(0.1f), Vec3f::Zero(), 2, 2);
  const BroadPhaseModel m = b.build();
  Runner r;
  EXPECT_EQ(r.run(BruteForceBroadPhase{PairFilter{}}, m, b.transforms()),
            std::vector<OrderedPair>{OrderedPair::make(0, 1)});
  EXPECT_TRUE(r.run(GridBroadPhase{PairFilter{}}, m, b.transforms()).empty());
}

// The debug form of a search object: its record name with its filter.
TEST(SearchObjects, DebugForms) {
  const std::string filter = kavel_utils::debug_string(PairFilter{});
  EXPECT_EQ(kavel_utils::debug_string(GridBroadPhase{PairFilter{}}),
            "GridBroadPhase { filter: " + filter + " }");
  EXPECT_EQ(kavel_utils::debug_string(BruteForceBroadPhase{PairFilter{}}),
            "BruteForceBroadPhase { filter: " + filter + " }");
  EXPECT_EQ(kavel_utils::debug_string(BvhBroadPhase{BvhFilterSet{}}),
            "BvhBroadPhase { filter: " + kavel_utils::debug_string(BvhFilterSet{}) + " }");
}

}  // namespace
}  // namespace kavelune_broadphase
