// The world box around an island's colliders.
#include "kavelune-core/solver/island_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"
#include "test_util.h"

using namespace kavelune_core;
using namespace kavelune_core::model;

namespace {

Collider on_link(Index link, Shape s, std::array<Real, 3> t = {0, 0, 0}) {
  Collider c;
  c.owner = link;
  c.shape = s;
  c.translation = t;
  return c;
}

// Link 0 is the world; links 1-3 carry: a box off the link origin; a sphere
// and an infinite plane; a sphere.
AnySet model_set() {
  LowPhyScene scene;
  scene.links.resize(4);
  scene.colliders = {on_link(1, Shape::cuboid(1, 2, 3), {1, 0, 0}), on_link(2, Shape::sphere(0.5)),
                     on_link(2, Shape::plane()), on_link(3, Shape::sphere(1))};
  scene.links[1].colliders = {0};
  scene.links[2].colliders = {1, 2};
  scene.links[3].colliders = {3};
  AnySet m;
  m.insert(HFieldAssets{});
  m.insert(std::move(scene));
  return m;
}

SpatialTransform pose_at(Vec3 r, Real yaw = 0) {
  SpatialTransform t;
  // E maps world coordinates into the link's: the transpose of its rotation.
  t.E = Eigen::AngleAxis<Real>(yaw, Vec3::UnitZ()).toRotationMatrix().transpose();
  t.r = r;
  return t;
}

solver::IslandSolveReport island(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) {
  solver::IslandSolveReport r;
  r.articulation_link_ranges = std::move(ranges);
  return r;
}

void expect_near(const Vec3& got, const Vec3& want) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << "axis " << k;
}

}  // namespace

TEST(IslandBounds, EnclosesTheCollidersOfTheIslandsLinksAtTheirWorldPoses) {
  const AnySet m = model_set();
  data::GlobalTransforms poses;
  // Link 1 turned a quarter about z: its box (half extents 1, 2, 3, centred
  // one along the link's x) lies along the world y, half extents 2, 1, 3.
  poses.items = {pose_at(Vec3::Zero()), pose_at(Vec3(10, 0, 0), std::numbers::pi_v<Real> / 2),
                 pose_at(Vec3(-5, 0, 1)), pose_at(Vec3(0, 0, 100))};
  const auto one = solver::island_bounds(island({{1, 3}}), m, poses);
  expect_near(one.min, Vec3(-5.5, -0.5, -3));
  expect_near(one.max, Vec3(12, 2, 3));
  // Two articulations; the ranges are [first, end).
  const auto two = solver::island_bounds(island({{2, 3}, {3, 4}}), m, poses);
  expect_near(two.min, Vec3(-5.5, -1, 0.5));
  expect_near(two.max, Vec3(1, 1, 101));
}

TEST(IslandBounds, EmptyBoxNaNPosesAndBadIndices) {
  const AnySet m = model_set();
  data::GlobalTransforms poses;
  poses.items.assign(4, pose_at(Vec3::Zero()));
  const Real big = std::numeric_limits<float>::max();
  // The world link has no collider; a plane has no box.
  for (const auto& ranges : {std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}},
                             std::vector<std::pair<std::uint64_t, std::uint64_t>>{}}) {
    const auto empty = solver::island_bounds(island(ranges), m, poses);
    EXPECT_EQ(empty.min, Vec3::Constant(big));
    EXPECT_EQ(empty.max, Vec3::Constant(-big));
  }
  // A NaN pose leaves the bounds of the other links as they are.
  poses.items[3].r = Vec3::Constant(std::numeric_limits<Real>::quiet_NaN());
  const auto b = solver::island_bounds(island({{2, 4}}), m, poses);
  expect_near(b.min, Vec3::Constant(-0.5));
  expect_near(b.max, Vec3::Constant(0.5));

  EXPECT_EQ(fatal_text([&] {
              solver::island_bounds(island({{3, 5}}), m, poses);
            }),
            "index out of bounds: the len is 4 but the index is 4 (island link)");
  poses.items.resize(3);
  EXPECT_EQ(fatal_text([&] {
              solver::island_bounds(island({{3, 4}}), m, poses);
            }),
            "index out of bounds: the len is 3 but the index is 3 (island link pose)");
}
