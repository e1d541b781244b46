#include "collision/phys-geom/shape_container.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collision/phys-geom/testing/hulls.h"
#include "kavel-utils/testing/fatal_text.h"

namespace phys_geom {
namespace {

using kavel_utils::testing::fatal_text;
using testing::cube_hull;
using ::testing::ElementsAre;

struct Fixture {
  ShapeContainer container;
  ShapeId hull, field;
  Fixture() {
    auto hulls = std::make_unique<ConvexHullStorage>();
    hull = hulls->insert(cube_hull());
    auto fields = std::make_unique<HeightFieldStorage>();
    field = fields->insert(*HeightField::from_samples(3, 3, 1, 1, std::vector<float>(9, 0.25f)));
    container.insert_storage(kConvexHullStorageKey, std::move(hulls));
    container.insert_storage(kHeightFieldStorageKey, std::move(fields));
  }
  const ShapeStorage& hulls() const { return *container.get(kConvexHullStorageKey); }
};

TEST(ShapeContainer, StaleIdsNeverResolve) {
  Fixture f;
  auto* hulls = f.container.storage_mut<ConvexHullStorage>(kConvexHullStorageKey);
  ASSERT_TRUE(hulls->remove(f.hull));
  const ShapeId reused = hulls->insert(cube_hull(1.0));
  EXPECT_EQ(reused.index(), f.hull.index());
  EXPECT_EQ(reused.generation(), f.hull.generation() + 1);
  EXPECT_EQ(f.container.find_hull(f.hull), nullptr);
  EXPECT_EQ(fatal_text([&] { f.hulls().volume(f.hull); }), "invalid shape id");
  EXPECT_NEAR(f.hulls().volume(reused), 8.0f, 1e-5);
  EXPECT_FALSE(hulls->remove(f.hull)) << "a stale remove changes nothing";
  EXPECT_EQ(hulls->len(), 1u);
  EXPECT_EQ(fatal_text([&] { f.container.convex_hull_lane_centroids({f.hull}, 1); }),
            "invalid shape id");
}

TEST(ShapeContainer, CloneIsDeepAndReplacementReleases) {
  Fixture f;
  const ShapeContainer copy = f.container;
  f.container.storage_mut<ConvexHullStorage>(kConvexHullStorageKey)->remove(f.hull);
  ASSERT_NE(copy.find_hull(f.hull), nullptr);
  EXPECT_EQ(f.container.find_hull(f.hull), nullptr);
  f.container.insert_storage(kConvexHullStorageKey, std::make_unique<SdfStorage>());
  EXPECT_EQ(f.container.find_hull(f.hull), nullptr);
  EXPECT_THROW(f.container.storage<ConvexHullStorage>(kConvexHullStorageKey), kavel_utils::Fatal);
  EXPECT_EQ(f.container.storage<SdfStorage>(kSdfStorageKey), nullptr);
}

TEST(ShapeContainer, StorageOperations) {
  Fixture f;
  const ShapeStorage& hf = *f.container.get(kHeightFieldStorageKey);
  EXPECT_NEAR(f.hulls().volume(f.hull), 1.0f, 1e-6);
  EXPECT_EQ(hf.volume(f.field), 0.0f);
  EXPECT_THAT(f.hulls().bounding_radii(f.hull), ElementsAre(0, 0));
  EXPECT_THAT(hf.local_aabb(f.field).max, ElementsAre(1, 0.25f, 1));
  EXPECT_EQ(f.hulls().classify_point(f.hull, {0, 0, 0.5f}, 0.01f), 2);
  EXPECT_EQ(fatal_text([&] {
              f.hulls().project_point(f.hull, {0, 0, 0});
            }),
            "not yet implemented: issue #1433");
  EXPECT_EQ(fatal_text([&] {
              hf.classify_point(f.field, {0, 0, 0}, 0);
            }),
            "not yet implemented: issue");
  EXPECT_EQ(fatal_text([&] { hf.volume(ShapeId::from_parts(5, 1)); }), "invalid shape id");

  const auto hit = f.hulls().raycast(f.hull, {{0, 3, 0}, {0, -1, 0}}, 10, false);
  ASSERT_TRUE(hit);
  EXPECT_FLOAT_EQ(hit->toi, 2.5f);
  EXPECT_THAT(hit->normal, ElementsAre(0, 1, 0));
  const auto ground = hf.raycast(f.field, {{0.2f, 3, 0.1f}, {0, -2, 0}}, 10, false);
  ASSERT_TRUE(ground);
  EXPECT_FLOAT_EQ(ground->toi, 1.375f);
  EXPECT_FALSE(hf.raycast(f.field, {{0.2f, 3, 0.1f}, {0, 1, 0}}, 10, false));
}

TEST(ShapeContainer, LaneFetches) {
  Fixture f;
  auto* hulls = f.container.storage_mut<ConvexHullStorage>(kConvexHullStorageKey);
  ConvexHullWide shifted = cube_hull();
  shifted.origin_offset = Vec3f{1, 2, 3};
  const ShapeId s = hulls->insert(shifted);
  const Vec3Wide off = f.container.convex_hull_lane_offsets({f.hull, s, s, s}, 2);
  EXPECT_THAT(off.x.to_array(), ElementsAre(0, 1, 0, 0));
  EXPECT_THAT(off.z.to_array(), ElementsAre(0, 3, 0, 0));
  const ShapeContainer empty;
  const Vec3Wide none = empty.convex_hull_lane_centroids({f.hull, f.hull, f.hull, f.hull}, 0);
  EXPECT_THAT(none.y.to_array(), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(fatal_text([&] { empty.convex_hull_lane_offsets({f.hull}, 1); }), "invalid shape id");
}

}  // namespace
}  // namespace phys_geom
