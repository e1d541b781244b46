// A sphere against a sampled SDF: each touching region gives one contact at
// the sphere's deepest point, its normal through the sphere's centre, however
// the seeds were spread.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "collision/phys-collision/sdf_pair_tester.h"
#include "collision/phys-collision/tests/test_support.h"
#include "collision/phys-geom/morton.h"

namespace phys_collision {
namespace {

using testing::RecordingSink;

// A field over [-1, 1]^3 sampled at every corner of a full depth-3 octree;
// `inside` is the shape's own box.
std::unique_ptr<phys_geom::SdfStorage> sampled_field(const std::function<float(const Vec3f&)>& d,
                                                     const phys_geom::Aabb3& inside,
                                                     phys_geom::ShapeId& id) {
  const phys_geom::Aabb3 root{{-1, -1, -1}, {1, 1, 1}};
  const std::uint8_t depth = 3;
  std::vector<phys_geom::SdfLeaf> leaves;
  for (std::uint64_t key = 0; key < (std::uint64_t{1} << (3 * depth)); ++key) {
    const phys_geom::Aabb3 cell = *phys_geom::morton_cell_bounds(root, depth, key, depth);
    phys_geom::SdfLeaf leaf;
    leaf.key = key;
    leaf.level = depth;
    for (int c = 0; c < 8; ++c) {
      leaf.corners[static_cast<std::size_t>(c)] =
          d(Vec3f((c & 4) ? cell.max[0] : cell.min[0], (c & 2) ? cell.max[1] : cell.min[1],
                  (c & 1) ? cell.max[2] : cell.min[2]));
    }
    leaves.push_back(leaf);
  }
  auto st = std::make_unique<phys_geom::SdfStorage>();
  id = st->insert(*phys_geom::SdfShape::create(leaves, root, depth, inside));
  return st;
}

TEST(SdfSphereContact, OneContactPerRegionThroughTheCentre) {
  const float r = 0.1f, s2 = std::sqrt(2.0f);
  struct Case {
    const char* name;
    std::function<float(const Vec3f&)> field;
    phys_geom::Aabb3 inside;
    Vec3f centre;
    std::vector<Vec3f> normals;  // from the SDF towards the sphere
    float depth;
  };
  const Case cases[] = {
      // The half-space z < 0: the point below the centre, 5 mm deep.
      {"flat",
       [](const Vec3f& p) { return p.z(); },
       {{-1, -1, -1}, {1, 1, 0}},
       Vec3f(0.3f, -0.2f, r - 0.005f),
       {Vec3f(0, 0, 1)},
       0.005f},
      // A right-angled groove z < |x|: one contact on each flank, 4 mm deep.
      {"groove",
       [s2](const Vec3f& p) { return std::min(p.z() - p.x(), p.z() + p.x()) / s2; },
       {{-1, -1, -1}, {1, 1, 1}},
       Vec3f(0, 0.1f, s2 * (r - 0.004f)),
       {Vec3f(-1, 0, 1) / s2, Vec3f(1, 0, 1) / s2},
       0.004f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phys_geom::ShapeId id;
    phys_geom::ShapeContainer container;
    container.insert_storage(phys_geom::kSdfStorageKey, sampled_field(c.field, c.inside, id));
    CollisionBatches b;
    RecordingSink sink;
    const Quatf q = Quatf::Identity();
    b.add_pair(3, {PairShape::sdf(id.value), PairShape::sphere(r), c.centre, q, q}, &container,
               0.02f);
    b.run(&container, sink);
    ASSERT_EQ(sink.concave_calls.count(3), 1u);
    const ConcaveManifold& m = sink.concave_calls.at(3);
    ASSERT_EQ(m.count, c.normals.size());
    for (const Vec3f& n : c.normals) {
      int found = 0;
      for (std::size_t i = 0; i < m.count; ++i) {
        const ConcaveContact& k = m.contacts[i];
        if ((-k.normal - n).norm() > 1e-4f) continue;  // the manifold's normal is B to A
        ++found;
        EXPECT_NEAR(k.depth, c.depth, 1e-5f);
        // On the SDF's surface, on the line from the centre along the normal.
        EXPECT_LT((k.point - (c.centre - (r - c.depth) * n)).norm(), 1e-5f);
      }
      EXPECT_EQ(found, 1) << n.transpose();
    }
  }
}

}  // namespace
}  // namespace phys_collision
