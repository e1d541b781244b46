// An SDF collider through whole steps: the box and the sphere of the plane
// scenes settle on a block mesh cooked into a signed-distance octree, its top
// face at z = 0, as they would on the plane, and carry their weight.
#include <gtest/gtest.h>

#include <cmath>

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

struct Settled {
  Real z = 0;           // body height after the run
  Real mean_z = 0;      // over the last `window` steps
  Real mean_force = 0;  // vertical contact force on the body, same window
  Real last_force = 0;
  Real drift = 0;  // horizontal distance from the start at the end
  std::size_t contacts = 0;
};

// Steps a scene 500 times and averages the last 200 steps.
Settled settle(const char* scene, const ContactSceneParams& p) {
  AnySet model = kavelune::testing::contact_scene(scene, p);
  model.get_mut<ContactModel>().contact_forces_report = true;
  AnySet world = kavelune::testing::contact_scene_world(model, scene, p);
  const testing::LinkGeoms geoms(model);
  const Index links[] = {2};
  Settled s;
  constexpr int kSteps = 500, kWindow = 200;
  for (int i = 0; i < kSteps; ++i) {
    kavelune::step_world(model, world);
    if (i < kSteps - kWindow) continue;
    std::array<Real, 6> out{};
    EXPECT_TRUE(link_net_contact_forces(geoms.map(), model, world, links, out).has_value());
    const auto& r = world.get<kavelune_core::data::GlobalTransforms>().items.at(2).r;
    s.z = r.z();
    s.drift = std::hypot(r.x(), r.y());
    s.mean_z += s.z / kWindow;
    s.mean_force += out[2] / kWindow;
    s.last_force = out[2];
  }
  s.contacts = num_contacts(world);
  for (const Contact& c : world.get<ContactData>().contacts) EXPECT_GT(c.normal.z(), 0.99);
  return s;
}

TEST(SdfContacts, BoxRestsOnACookedBlockCarryingItsWeight) {
  const ContactSceneParams p;
  const Settled on_sdf = settle("box_on_sdf", p);
  const Settled on_plane = settle("box_on_plane", p);
  // Both rest 0.1 above their surface with the same soft-contact sag; the
  // block's contacts need not be the box's corners.
  EXPECT_NEAR(on_sdf.z, on_plane.z, 2e-4);
  EXPECT_NEAR(on_sdf.z, Real(0.1) + p.margin - p.gap, 2e-3);
  EXPECT_GE(on_sdf.contacts, 3u);
  const Real weight = 2 * Real(9.81);
  EXPECT_NEAR(on_sdf.last_force, weight, 0.01 * weight);
}

// The sphere touches the block at its deepest point, straight below its
// centre, so it rests where it was put, at the plane's height, carrying its
// weight at every step.
TEST(SdfContacts, SphereRestsOnACookedBlockCarryingItsWeight) {
  const ContactSceneParams p;
  const Settled on_sdf = settle("sphere_on_sdf", p);
  const Settled on_plane = settle("sphere_on_plane", p);
  EXPECT_NEAR(on_sdf.z, on_plane.z, 2e-4);
  EXPECT_NEAR(on_sdf.z, Real(0.1) + p.margin - p.gap, 2e-3);
  EXPECT_LT(on_sdf.drift, 1e-5);
  EXPECT_EQ(on_sdf.contacts, 1u);
  const Real weight = Real(9.81);
  EXPECT_NEAR(on_sdf.last_force, weight, 0.01 * weight);
  EXPECT_NEAR(on_plane.last_force, weight, 0.01 * weight);
}

}  // namespace
}  // namespace kavelune_collision
