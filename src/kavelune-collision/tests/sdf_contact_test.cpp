// An SDF collider through whole steps: the box and the sphere of the plane
// scenes settle on a block mesh cooked into a signed-distance octree, its top
// face at z = 0, as they would on the plane, and carry their weight.
#include <gtest/gtest.h>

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
    s.z = world.get<kavelune_core::data::GlobalTransforms>().items.at(2).r.z();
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

// The sampled contacts of a sphere on an SDF scatter by a few millimetres
// around the point below its centre, so the sphere rocks and creeps instead
// of coming to rest; it is still carried at the plane's height, with its
// weight on average.
TEST(SdfContacts, SphereIsCarriedByACookedBlock) {
  const ContactSceneParams p;
  const Settled on_sdf = settle("sphere_on_sdf", p);
  const Settled on_plane = settle("sphere_on_plane", p);
  EXPECT_NEAR(on_sdf.mean_z, on_plane.z, 1e-3);
  const Real weight = Real(9.81);
  EXPECT_NEAR(on_sdf.mean_force, weight, 0.01 * weight);
  EXPECT_NEAR(on_plane.last_force, weight, 0.01 * weight);
}

}  // namespace
}  // namespace kavelune_collision
