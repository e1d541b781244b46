#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "collision/phys-geom/aabb3.h"
#include "collision/phys-geom/lanes.h"
#include "collision/phys-geom/narrow_shape.h"
#include "collision/phys-geom/shape.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/testing/fatal_text.h"

namespace phys_geom {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;

using kavel_utils::testing::fatal_text;

TEST(Primitives, ConstructorRulesAndMessages) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::function<void()> make;
    const char* message;  // "" = accepted
  } cases[] = {
      {[] { Capsule::make(0.0f, 0.5f); }, ""},
      {[] { Capsule::make(-0.1f, 0.5f); }, "assertion failed: half_height >= 0.0"},
      {[] { Capsule::make(0.2f, 0.0f); }, "assertion failed: radius > 0.0"},
      {[] { Capsule::make(-1.0f, 0.0f); }, "assertion failed: half_height >= 0.0"},
      {[&] { Capsule::make(nan, 1.0f); }, "assertion failed: half_height >= 0.0"},
      {[] { Sphere::make(0.0f); }, "assertion failed: radius > 0.0"},
      {[] { Cylinder::make(0.0f, 0.0f); }, "assertion failed: radius > 0.0"},
      {[] { Cylinder::make(0.0f, 1.0f); }, "assertion failed: half_height > 0.0"},
      {[] {
         Cuboid::from_lengths({1, 0, -1});
       },
       "assertion failed: length[1] > 0.0"},
      {[] {
         Cuboid::from_lengths({1, 1, 0});
       },
       "assertion failed: length[2] > 0.0"},
      {[] {
         Ellipsoid::make({1, 1, 0});
       },
       "Ellipsoid semi-axes must be positive"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatal_text(c.make), c.message);
  EXPECT_THAT(Cuboid::from_lengths({1, 2, 4}).half_extents, ElementsAre(0.5f, 1.0f, 2.0f));
}

TEST(Aabb3, FromOrientedBox) {
  const float s = std::sin(static_cast<float>(M_PI) / 4),
              c = std::cos(static_cast<float>(M_PI) / 4);
  struct Case {
    std::array<float, 4> q;
    Vec3f min, max;
  } cases[] = {
      {{0, 0, 0, 1}, {0.5f, 1, 1}, {1.5f, 3, 5}},
      {{0, 0, s, c}, {0, 1.5f, 1}, {2, 2.5f, 5}},
      {{1, 0, 0, 0}, {0.5f, 1, 1}, {1.5f, 3, 5}},
      {{0, 0, 0, 2}, {-1, -2, -5}, {3, 6, 11}},  // norm 2 quadruples the extents
  };
  for (const Case& k : cases) {
    const Aabb3 b = Aabb3::from_oriented_box({k.q, {1, 2, 3}, {0.5f, 1, 2}});
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(b.min[i], k.min[i], 1e-6);
      EXPECT_NEAR(b.max[i], k.max[i], 1e-6);
    }
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(Aabb3::from_oriented_box({{0, 0, 0, 1}, {nan, 0, 0}, {1, 1, 1}}).min[0]));
}

TEST(Aabb3, ClampPoint) {
  const Aabb3 box{{0, 0, 0}, {1, 2, 3}};
  EXPECT_THAT(Aabb3::clamp_point({0.5f, 1, 2}, box), ElementsAre(0.5f, 1, 2));
  EXPECT_THAT(Aabb3::clamp_point({0.5f, 5, -2}, box), ElementsAre(0.5f, 2, 0));
  EXPECT_TRUE(std::isnan(Aabb3::clamp_point({NAN, 1, 1}, box)[0]));
  EXPECT_EQ(fatal_text([] {
              Aabb3::clamp_point({0.5f, 1, 1}, {{2, 0, 0}, {1, 2, 3}});
            }),
            "min > max, or either was NaN. min = 2.0, max = 1.0");
}

TEST(Lanes, MinMaxIgnoreNaNAndSelect) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const F32x4 a = F32x4::of(1, nan, 3, nan), b = F32x4::of(2, 5, nan, nan);
  const auto lo = min(a, b).to_array(), hi = max(a, b).to_array();
  EXPECT_EQ(lo[0], 1);
  EXPECT_EQ(lo[1], 5);
  EXPECT_EQ(lo[2], 3);
  EXPECT_TRUE(std::isnan(lo[3]));
  EXPECT_EQ(hi[0], 2);
  EXPECT_EQ(hi[1], 5);
  EXPECT_EQ(hi[2], 3);
  EXPECT_EQ((a < b).bits(), 0b0001);
  const auto sel = select(a < b, a, b).to_array();  // masked-off lanes take b
  EXPECT_EQ(sel[0], 1);
  EXPECT_EQ(sel[1], 5);
}

struct PairRecord {
  Vec3f translation;
  std::array<float, 4> rotation;
};

TEST(Lanes, GatherFillsMissingLanes) {
  const PairRecord r[5] = {{{1, 2, 3}, {0, 0, 1, 0}},
                           {{4, 5, 6}, {0, 1, 0, 0}},
                           {{7, 8, 9}, {1, 0, 0, 0}},
                           {{1, 1, 1}, {0, 0, 0, 1}},
                           {{-1, -2, -3}, {0.5f, 0.5f, 0.5f, 0.5f}}};
  const PairRecord* ptrs[5] = {&r[0], &r[1], &r[2], &r[3], &r[4]};
  std::span<const PairRecord* const> all(ptrs);
  const auto tr = [](const PairRecord& p) { return p.translation; };
  const auto rot = [](const PairRecord& p) { return p.rotation; };
  const Vec3Wide full = gather_vector3_lanes<4>(all, tr);
  EXPECT_THAT(full.z.to_array(), ElementsAre(3, 6, 9, 1));
  const Vec3Wide one = gather_vector3_lanes_1(all.subspan(4), tr);
  EXPECT_THAT(one.x.to_array(), ElementsAre(-1, 0, 0, 0));
  const QuatWide q = gather_rotation_lanes<3>(all, rot);
  EXPECT_THAT(q.k.to_array(), ElementsAre(1, 0, 0, 0));
  EXPECT_THAT(q.w.to_array(), ElementsAre(0, 0, 0, 1));
  EXPECT_THROW(gather_rotation_lanes<2>(all.subspan(4), rot), kavel_utils::Fatal);
}

TEST(NarrowShape, IdsAndPayloadSize) {
  EXPECT_TRUE(ShapeId::none().is_none());
  EXPECT_EQ(ShapeId::none().index(), 0xffffffffu);
  EXPECT_EQ(ShapeId::none().generation(), 1u);
  EXPECT_LE(sizeof(NarrowShape), 24u);
  const NarrowShape s = NarrowShape::plugin_shape(0xa92af226, ShapeId::from_parts(3, 2));
  EXPECT_EQ(static_cast<std::uint32_t>(s.kind), 8u);
  EXPECT_EQ(s.plugin.shape.value, 0x200000003ull);
}

}  // namespace
}  // namespace phys_geom
