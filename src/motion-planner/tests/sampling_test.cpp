// The planner's generator against an independent reference, and the joint
// space, path and time-stamping rules with their exact f32 values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kavel-utils/fatal.h"
#include "motion-planner/path.h"
#include "motion-planner/rng.h"
#include "motion-planner/state_space.h"
#include "motion-planner/time_param.h"

namespace {

using namespace motion_planner;

TEST(PlannerRng, MatchesTheReferenceStreams) {
  // From a separate xoshiro256++ / SplitMix64 implementation.
  struct Case {
    std::uint64_t seed;
    std::uint64_t first[8];
  };
  const Case cases[] = {
      {0,
       {0x53175D61490B23DFull, 0x61DA6F3DC380D507ull, 0x5C0FDF91EC9A7BFCull, 0x02EEBF8C3BBE5E1Aull,
        0x7ECA04EBAF4A5EEAull, 0x0543C37757F08D9Aull, 0xDB7490C75AB5026Eull,
        0xD87343E6464BC959ull}},
      {42,
       {0xD0764D4F4476689Full, 0x519E4174576F3791ull, 0xFBE07CFB0C24ED8Cull, 0xB37D9F600CD835B8ull,
        0xCB231C3874846A73ull, 0x968D9F004E50DE7Dull, 0x201718FF221A3556ull,
        0x9AE94E070ED8CB46ull}},
      {~std::uint64_t{0},
       {0x56CCF8CE948E27B2ull, 0xE68588432E5A5B90ull, 0xE3E9B5A48119CA8Bull, 0x460F19495532AE73ull,
        0xA7D62040EA9263E1ull, 0x66F1FB2AC9402C14ull, 0xE243B47DE8A73F68ull,
        0x7C93FDAB4C7B3DFFull}},
  };
  for (const Case& c : cases) {
    PlannerRng r = PlannerRng::seed_from(c.seed);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.next_u64(), c.first[i]) << c.seed << " draw " << i;
  }
  PlannerRng a = PlannerRng::seed_from(42);
  const std::uint64_t idx10[] = {8, 3, 9, 7, 7, 5, 1, 6};
  for (std::uint64_t v : idx10) EXPECT_EQ(a.uniform_index(0, 10), v);
  PlannerRng b = PlannerRng::seed_from(7);
  const std::uint64_t big[] = {182608330884ull, 567730149875ull, 2366949890835ull,
                               1409166491436ull};
  for (std::uint64_t v : big) EXPECT_EQ(b.uniform_index(5, 3ull << 40), v);
  PlannerRng u = PlannerRng::seed_from(0);
  for (std::uint32_t bits : {5445469u, 6412911u, 6033375u}) {
    EXPECT_EQ(u.next_unit_f32(), float(bits) / 16777216.0f);
  }
  // One draw even when the answer is forced.
  PlannerRng x = PlannerRng::seed_from(3), y = PlannerRng::seed_from(3);
  EXPECT_EQ(x.uniform_index(0, 1), 0u);
  EXPECT_EQ(x.uniform_f32_inclusive(0.5f, 0.5f), 0.5f);
  y.next_u64();
  y.next_u64();
  EXPECT_EQ(x.next_u64(), y.next_u64());
  EXPECT_THROW(x.uniform_index(4, 4), kavel_utils::Fatal);
  EXPECT_THROW(x.uniform_f32_inclusive(1, 0), kavel_utils::Fatal);
}

TEST(JointStateSpace, WrapsContinuousCoordinatesOnly) {
  JointStateSpace s{{{-kPi, kPi, true}, {-kPi, kPi, false}, {-1, 2, false}}};
  const Real a[] = {3.0f, 3.0f, 0}, b[] = {-3.0f, -3.0f, 0};
  JointStateSpace one{{{-kPi, kPi, true}}};
  EXPECT_EQ(one.distance(std::span(a, 1), std::span(b, 1)), 0.28318548f);
  EXPECT_EQ(JointStateSpace{}.distance(a, b), 0.0f);
  EXPECT_EQ(s.distance(std::span<const Real>(), b), 0.0f);
  Real out[3];
  s.interpolate(a, b, 0.5f, out);
  EXPECT_EQ(out[0], 3.1415927f);
  EXPECT_EQ(out[1], 0.0f);
  Real q[] = {7.0f, 9.0f, 5.0f};
  s.enforce_bounds(q);
  EXPECT_EQ(q[0], 0.7168145f);
  EXPECT_EQ(q[1], kPi);
  EXPECT_EQ(q[2], 2.0f);
  Real q2[] = {-4.0f};
  one.enforce_bounds(q2);
  EXPECT_EQ(q2[0], 2.2831855f);
  JointStateSpace bad{{{1, -1, false}}};
  Real q3[] = {0};
  EXPECT_THROW(bad.enforce_bounds(q3), kavel_utils::Fatal);
}

TEST(JointPath, WaypointsAndSegments) {
  JointStateSpace s{{{-5, 5, false}, {-5, 5, false}}};
  EXPECT_EQ(JointPath::from_waypoints({}).waypoint_count(), 0u);
  EXPECT_TRUE(JointPath::from_waypoints({}).segment_lengths(s).empty());
  EXPECT_TRUE(JointPath::from_waypoints({{1, 2}}).segment_lengths(s).empty());
  EXPECT_EQ(JointPath::from_waypoints({{0, 0}, {3, 4}}).segment_lengths(s),
            std::vector<Real>{5.0f});
  JointPath p = JointPath::from_waypoints({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
  p.remove_waypoints(1, 3);
  EXPECT_EQ(p.data, (std::vector<Real>{0, 0, 3, 3, 4, 4}));
  EXPECT_THROW(JointPath::from_waypoints({{}}), kavel_utils::Fatal);
  EXPECT_THROW(JointPath::from_waypoints({{1, 2}, {1}}), kavel_utils::Fatal);
}

TEST(TimeParameterize, SegmentTimesAndDroppedWaypoints) {
  const JointStateSpace lin{{{-5, 5, false}}};
  const JointStateSpace ang{{{-kPi, kPi, true}}};
  const auto limits = TimeParamLimits::uniform(1, 2.0f, 10.0f);
  struct Case {
    const char* what;
    const JointStateSpace* space;
    std::vector<std::vector<Real>> waypoints;
    std::vector<Real> times;
    std::vector<Real> last;
  };
  const Case cases[] = {
      {"one waypoint", &lin, {{0.3f}}, {0, kTimeEps}, {0.3f}},
      {"identical waypoints", &lin, {{0.3f}, {0.3f}, {0.3f}}, {0, kTimeEps}, {0.3f}},
      {"velocity bound", &lin, {{0}, {1}}, {0, 0.5f}, {1}},
      {"acceleration bound", &lin, {{0}, {0.1f}}, {0, 0.14142135f}, {0.1f}},
      {"unwrapped", &ang, {{3.0f}, {-3.0f}}, {0, std::sqrt(2 * 0.28318548f / 10)}, {3.2831855f}},
      {"tiny change dropped", &lin, {{0}, {1e-8f}, {1}}, {0, 0.5f}, {1}},
  };
  for (const Case& c : cases) {
    const JointTrajectory t =
        time_parameterize(limits, JointPath::from_waypoints(c.waypoints), *c.space);
    ASSERT_EQ(t.num_points(), c.times.size()) << c.what;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_FLOAT_EQ(t.points()[i].time, c.times[i]) << c.what;
    }
    EXPECT_FLOAT_EQ(t.points().back().positions[0], c.last[0]) << c.what;
  }
  // Both limits off: no time at all, the waypoint is dropped.
  const auto off = TimeParamLimits::uniform(1, 0, 0);
  EXPECT_EQ(time_parameterize(off, JointPath::from_waypoints({{0}, {1}}), lin).num_points(), 2u);
  // Without an acceleration limit, steps far below a float step at t ≈ 1 s
  // still advance the clock.
  std::vector<std::vector<Real>> wps = {{4.0f}, {0.0f}};
  for (int i = 1; i <= 5; ++i) wps.push_back({2e-7f * Real(i)});
  const auto vel_only = TimeParamLimits::uniform(1, 4.0f, 0);
  const JointTrajectory t = time_parameterize(vel_only, JointPath::from_waypoints(wps), lin);
  ASSERT_EQ(t.num_points(), 7u);
  EXPECT_EQ(t.points()[1].time, 1.0f);
  EXPECT_EQ(t.points()[2].time, std::nextafter(1.0f, 2.0f));
}

TEST(JointTrajectory, LocateAndSample) {
  const JointTrajectory t({{{0.0f}, 0.0f}, {{2.0f}, 1.0f}});
  Real p[1], v[1];
  t.position_at(-1, p);
  EXPECT_EQ(p[0], 0.0f);
  t.velocity_at(-1, v);
  EXPECT_EQ(v[0], 2.0f);
  t.position_at(5, p);
  EXPECT_EQ(p[0], 2.0f);
  const auto s = t.sample_positions(0.3f, 4096);
  ASSERT_EQ(s.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(s[k][0], 0.5f * k);
  EXPECT_EQ(t.sample_positions(0.3f, 3).size(), 3u);
  EXPECT_EQ(t.sample_positions(5.0f, 4096).size(), 2u);
  const auto one = t.sample_positions_and_velocities(0.1f, 1);
  ASSERT_EQ(one.first.size(), 1u);
  EXPECT_EQ(one.second[0][0], 2.0f);
  EXPECT_THROW(t.sample_positions(0.0f, 10), kavel_utils::Fatal);
  EXPECT_THROW(t.sample_positions(0.1f, 0), kavel_utils::Fatal);

  const JointTrajectory three({{{0.0f}, 0.0f}, {{1.0f}, 1.0f}, {{1.0f}, 2.0f}});
  three.velocity_at(1.0f, v);  // an inner point belongs to the segment ending there
  EXPECT_EQ(v[0], 1.0f);
  const JointTrajectory tiny({{{0.0f}, 0.0f}, {{0.0f}, kTimeEps}});
  EXPECT_EQ(tiny.sample_positions(0.01f, 10).size(), 2u);
  EXPECT_THROW(JointTrajectory({{{0.0f}, 1.0f}, {{1.0f}, 1.0f}}), kavel_utils::Fatal);
  EXPECT_THROW(JointTrajectory({{{0.0f}, 1.0f}}), kavel_utils::Fatal);
}

}  // namespace
