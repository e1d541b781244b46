// Bodies on a height-field terrain through whole steps: rest height and
// carried weight, four corner contacts under a box, and a sphere rolling
// down a slope without slipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kavelune-collision/data.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/query.h"
#include "kavelune-collision/tests/link_geoms.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_collision {
namespace {

using kavelune::testing::ContactSceneParams;
using kavelune_core::AnySet;
using kavelune_core::Vec3;
namespace km = kavelune_core::model;

// The terrain scene's links and colliders.
constexpr Index kBoxLink = 2, kSphereLink = 4;
constexpr Index kTerrain = 0, kBox = 1;

const kavelune_core::SpatialTransform& pose(const AnySet& world, Index link) {
  return world.get<kavelune_core::data::GlobalTransforms>().items.at(link);
}

void steps(const AnySet& model, AnySet& world, int n) {
  for (int i = 0; i < n; ++i) kavelune::step_world(model, world);
}

const PairContacts* box_contacts(const AnySet& world) {
  return world.get<ContactData>().pair_map.find(OrderedPair::make(kTerrain, kBox));
}

// Height-field contacts begin where a shape reaches the surface, not at the
// pair's margin (the cuboid-triangle test wants the box to cross the
// triangle's plane), so the terrain scenes run without a margin.
ContactSceneParams terrain_params(Real incline_deg = 0) {
  ContactSceneParams p;
  p.margin = 0;
  p.incline_deg = incline_deg;
  return p;
}

TEST(Terrain, BoxRestsOnAFlatHeightFieldCarryingItsWeight) {
  // A hard contact puts the box and the sphere right on the surface.
  ContactSceneParams hard = terrain_params();
  hard.force = {km::ForceType::Hard, {0, Real(0.2), 0, 0, 0, 0, 0}};
  AnySet model = kavelune::testing::contact_scene("terrain", hard);
  AnySet world = kavelune::testing::contact_scene_world(model, "terrain", hard);
  steps(model, world, 500);
  EXPECT_NEAR(pose(world, kBoxLink).r.z(), 0.1, 1e-4);
  EXPECT_NEAR(pose(world, kSphereLink).r.z(), 0.1, 1e-4);

  // The usual soft contact: the box sags as deep as on a plane, its four
  // corner contacts carrying its weight.
  const ContactSceneParams p = terrain_params();
  model = kavelune::testing::contact_scene("terrain", p);
  model.get_mut<ContactModel>().contact_forces_report = true;
  world = kavelune::testing::contact_scene_world(model, "terrain", p);
  steps(model, world, 500);
  const PairContacts* box = box_contacts(world);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->count, 4u);
  const testing::LinkGeoms geoms(model);
  std::array<Real, 6> out{};
  const Index links[] = {kBoxLink};
  ASSERT_TRUE(link_net_contact_forces(geoms.map(), model, world, links, out).has_value());
  const Real weight = 2 * Real(9.81);
  EXPECT_NEAR(out[2], weight, 0.01 * weight);
  EXPECT_NEAR(out[0], 0, 1e-3 * weight);
  EXPECT_NEAR(out[1], 0, 1e-3 * weight);

  const AnySet plane_model = kavelune::testing::contact_scene("box_on_plane", p);
  AnySet plane_world = kavelune::testing::contact_scene_world(plane_model, "box_on_plane", p);
  steps(plane_model, plane_world, 500);
  EXPECT_NEAR(pose(world, kBoxLink).r.z(), pose(plane_world, 2).r.z(), 1e-5);
}

// On a 10° slope with friction to spare, the box keeps one contact near each
// corner of its bottom face, step after step, and does not creep.
TEST(Terrain, BoxOnASlopeKeepsFourSpreadContacts) {
  const ContactSceneParams p = terrain_params(10);
  AnySet model = kavelune::testing::contact_scene("terrain", p);
  AnySet world = kavelune::testing::contact_scene_world(model, "terrain", p);
  steps(model, world, 200);
  const Vec3 start = pose(world, kBoxLink).r;
  for (int i = 0; i < 1000; ++i) {
    kavelune::step_world(model, world);
    const PairContacts* box = box_contacts(world);
    ASSERT_NE(box, nullptr) << "step " << i;
    ASSERT_EQ(box->count, 4u) << "step " << i;
    // The points in the box's frame: x and y near ±0.1 each, one per corner.
    const auto& t = pose(world, kBoxLink);
    const auto& contacts = world.get<ContactData>().contacts;
    int corners = 0;
    for (Index k = box->first; k < box->first + box->count; ++k) {
      const Vec3 local = t.E * (contacts[k].point - t.r);
      ASSERT_GT(std::fabs(local.x()), 0.09) << "step " << i;
      ASSERT_GT(std::fabs(local.y()), 0.09) << "step " << i;
      corners |= 1 << ((local.x() > 0) + 2 * (local.y() > 0));
    }
    ASSERT_EQ(corners, 15) << "step " << i;
  }
  EXPECT_LT((pose(world, kBoxLink).r - start).norm(), 1e-3);
}

// A solid sphere rolling without slipping accelerates at (5/7) g sin(angle)
// down the slope, whatever triangle edges it crosses.
TEST(Terrain, SphereRollsDownASlopedHeightField) {
  for (Real angle_deg : {Real(10), Real(20)}) {
    ContactSceneParams p = terrain_params(angle_deg);
    p.mu = 1;
    AnySet model = kavelune::testing::contact_scene("terrain", p);
    AnySet world = kavelune::testing::contact_scene_world(model, "terrain", p);
    const Real a = angle_deg * std::numbers::pi_v<Real> / 180;
    const Vec3 down(std::cos(a), 0, -std::sin(a));
    steps(model, world, 10);  // settle the contact
    const Vec3 start = pose(world, kSphereLink).r;
    const Real t = 1;
    const int n = int(t / p.timestep);
    steps(model, world, n / 2);
    const Real half = (pose(world, kSphereLink).r - start).dot(down);
    steps(model, world, n - n / 2);
    const Real s = (pose(world, kSphereLink).r - start).dot(down);
    // s(t) = v0 t + a t²/2, so s(t) - 2 s(t/2) = a t²/4.
    const Real accel = 4 * (s - 2 * half) / (t * t);
    const Real expected = Real(5) / 7 * Real(9.81) * std::sin(a);
    EXPECT_NEAR(accel, expected, 0.03 * expected) << angle_deg << " deg";
    // Still on the surface: rolling, not bouncing or sinking.
    const Vec3 c = pose(world, kSphereLink).r;
    const Real height =
        (c - Vec3(c.x(), c.y(), -c.x() * std::tan(a))).dot(Vec3(std::sin(a), 0, std::cos(a)));
    EXPECT_NEAR(height, 0.1 + p.margin, 2e-3) << angle_deg << " deg";
  }
}

}  // namespace
}  // namespace kavelune_collision
