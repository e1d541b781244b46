// The height-field plug-in: which triangles a pair is split into, and shapes
// resting on a terrain getting their reduced contacts through the whole batch
// set.

#include <gtest/gtest.h>

#include "collision/phys-collision/height_field_plugin.h"
#include "collision/phys-collision/testing/hulls.h"
#include "collision/phys-collision/tests/test_support.h"
#include "collision/phys-geom/height_field.h"

namespace phys_collision {
namespace {

using testing::RecordingSink;

// A flat 9 x 9 field at height 0 with unit cells (x and z in [-4, 4]), and
// the shared test hulls.
struct Terrain {
  phys_geom::ShapeContainer container = testing::hulls().container;
  ShapeHandle field = 0;
  Terrain() {
    auto st = std::make_unique<phys_geom::HeightFieldStorage>();
    std::vector<float> heights(81, 0.0f);
    field = st->insert(*phys_geom::HeightField::from_samples(9, 9, 1.0f, 1.0f, heights)).value;
    container.insert_storage(phys_geom::kHeightFieldStorageKey, std::move(st));
  }
  PairShape shape() const { return PairShape::plugin(kHeightFieldPluginId, field); }
};

CollisionBatches batches_with_plugin() {
  CollisionBatches b;
  b.insert_plugin(std::make_unique<HeightFieldPlugin>());
  return b;
}

TEST(HeightFieldPlugin, SplitsAPairIntoTheTrianglesUnderTheShape) {
  const Terrain t;
  const auto q = Quatf::Identity();
  auto filed = [&](float height) {
    CollisionBatches b = batches_with_plugin();
    b.add_pair(1, {PairShape::sphere(0.5f), t.shape(), -Vec3f(0.5f, height, 0.5f), q, q},
               &t.container, 0.0f);
    return b.list<PairList::HeightFieldSphere>().size();
  };
  EXPECT_EQ(filed(0.25f), 2u);  // the neighbours only touch the box
  EXPECT_EQ(filed(0.6f), 0u);   // the box's bottom lies above every triangle
  EXPECT_EQ(filed(-3.0f), 2u);  // buried: the triangles above still count

  // The same pair in both orders: the same triangles and translation,
  // opposite swapped flags; a cylinder is filed with the triangle first.
  CollisionBatches b = batches_with_plugin();
  const Vec3f c(0.5f, 0.25f, 0.5f);
  b.add_pair(1, {PairShape::cuboid(Vec3f(0.3f, 0.3f, 0.3f)), t.shape(), -c, q, q}, &t.container,
             0.0f);
  b.add_pair(2, {t.shape(), PairShape::cuboid(Vec3f(0.3f, 0.3f, 0.3f)), c, q, q}, &t.container,
             0.0f);
  b.add_pair(3, {t.shape(), PairShape::cylinder(0.3f, 0.3f), c, q, q}, &t.container, 0.0f);
  const auto& cubes = b.list<PairList::HeightFieldCuboid>();
  ASSERT_EQ(cubes.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cubes[i].b.a, cubes[i + 2].b.a);
    EXPECT_EQ(cubes[i].translation, cubes[i + 2].translation);
    EXPECT_EQ(cubes[i].swapped, 0);
    EXPECT_EQ(cubes[i + 2].swapped, 1);
  }
  const auto& cyl = b.list<PairList::HeightFieldCylinder>();
  ASSERT_EQ(cyl.size(), 2u);
  EXPECT_EQ(cyl[0].translation, c);
  EXPECT_EQ(cyl[0].swapped, 0);
}

TEST(HeightFieldPlugin, PairsWithoutTrianglesNeverReport) {
  const Terrain t;
  const auto q = Quatf::Identity();
  CollisionBatches b = batches_with_plugin();
  RecordingSink sink;
  // Outside the footprint, against a plane, against another height field.
  b.add_pair(1, {PairShape::sphere(0.5f), t.shape(), Vec3f(-20, 0, 0), q, q}, &t.container, 0.1f);
  b.add_pair(2, {t.shape(), PairShape::plane(), Vec3f::Zero(), q, q}, &t.container, 0.1f);
  b.add_pair(3, {t.shape(), t.shape(), Vec3f::Zero(), q, q}, &t.container, 0.1f);
  for (std::size_t l = 0; l < kPairListCount; ++l) EXPECT_EQ(b.list_len(PairList(l)), 0u);
  b.run(&t.container, sink);
  EXPECT_EQ(sink.calls, 0);
}

// Whether p lies in the box of the support points in x and z, and within the
// depth of their height (the testers put their points on one of the two
// surfaces).
bool under_supports(const std::vector<Vec3f>& s, const Vec3f& p) {
  Vec3f lo = s[0], hi = s[0];
  for (const Vec3f& q : s) {
    lo = lo.cwiseMin(q);
    hi = hi.cwiseMax(q);
  }
  const float e = 2e-3f;
  return p.x() > lo.x() - e && p.x() < hi.x() + e && p.z() > lo.z() - e && p.z() < hi.z() + e &&
         std::abs(p.y() - lo.y()) < 0.021f;
}

// Shapes resting 0.01 deep on the terrain, submitted with the terrain second
// and first: the reduced manifold holds their support points, with the
// normal out of the terrain (into it when the terrain comes first).
TEST(HeightFieldPlugin, ShapesRestingOnTheTerrainGetTheirContacts) {
  const Terrain t;
  const auto q = Quatf::Identity();
  struct Case {
    const char* name;
    PairShape shape;
    float half_height;
    std::vector<Vec3f> supports;  // relative to the shape's centre
  };
  const float r = 0.3f;
  const std::vector<Case> cases = {
      {"box",
       PairShape::cuboid(Vec3f(0.3f, 0.3f, 0.3f)),
       0.3f,
       {{-r, -r, -r}, {-r, -r, r}, {r, -r, -r}, {r, -r, r}}},
      {"hull",
       PairShape::convex_hull(testing::hulls().unit_cube),
       0.5f,
       {{-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}}},
      {"upright cylinder",
       PairShape::cylinder(0.5f, r),
       0.5f,
       {{r, -0.5f, 0}, {-r, -0.5f, 0}, {0, -0.5f, r}, {0, -0.5f, -r}}},
      {"sphere", PairShape::sphere(0.5f), 0.5f, {{0, -0.5f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Off the cell grid so that the shape spans several cells.
    const Vec3f centre(0.2f, c.half_height - 0.01f, -0.15f);
    for (bool terrain_first : {false, true}) {
      CollisionBatches b = batches_with_plugin();
      RecordingSink sink;
      if (terrain_first)
        b.add_pair(7, {t.shape(), c.shape, centre, q, q}, &t.container, 0.005f);
      else
        b.add_pair(7, {c.shape, t.shape(), -centre, q, q}, &t.container, 0.005f);
      b.run(&t.container, sink);
      ASSERT_EQ(sink.concave_calls.count(7), 1u);
      const ConcaveManifold& m = sink.concave_calls.at(7);
      // A sphere near a cell's diagonal also touches the neighbouring
      // triangle's edge, a little less deep.
      if (c.supports.size() == 4) {
        ASSERT_EQ(m.count, 4u);
      }
      ASSERT_GE(m.count, 1u);
      EXPECT_NEAR(m.contacts[0].depth, 0.01f, 1e-4f);
      const Vec3f up = terrain_first ? Vec3f(0, -1, 0) : Vec3f(0, 1, 0);
      for (std::uint64_t k = 0; k < m.count; ++k) {
        EXPECT_LE(m.contacts[k].depth, 0.01f + 1e-4f);
        EXPECT_GT(m.contacts[k].depth, -0.005f);
        if (c.supports.size() == 4) {
          EXPECT_LT((m.contacts[k].normal - up).norm(), 1e-4f);
        }
      }
      // Relative to the shape's centre, or to the terrain's origin.
      std::vector<Vec3f> supports = c.supports;
      if (terrain_first) {
        for (Vec3f& s : supports) s += centre;
      }
      for (std::uint64_t k = 0; k < (c.supports.size() == 4 ? m.count : 1); ++k) {
        EXPECT_TRUE(under_supports(supports, m.contacts[k].point))
            << m.contacts[k].point.transpose();
      }
    }
  }
}

}  // namespace
}  // namespace phys_collision
