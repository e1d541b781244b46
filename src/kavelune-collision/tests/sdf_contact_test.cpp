// An SDF collider through whole steps: the box of "box_on_sdf" settles on the
// surface of the world's SDF slab as it would on a plane and carries its
// weight.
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

TEST(SdfContacts, BoxRestsOnAnSdfSlabCarryingItsWeight) {
  const ContactSceneParams p;
  AnySet model = kavelune::testing::contact_scene("box_on_sdf", p);
  model.get_mut<ContactModel>().contact_forces_report = true;
  AnySet world = kavelune::testing::contact_scene_world(model, "box_on_sdf", p);
  for (int i = 0; i < 500; ++i) kavelune::step_world(model, world);

  const AnySet plane_model = kavelune::testing::contact_scene("box_on_plane", p);
  AnySet plane_world = kavelune::testing::contact_scene_world(plane_model, "box_on_plane", p);
  for (int i = 0; i < 500; ++i) kavelune::step_world(plane_model, plane_world);
  const auto z = [](const AnySet& w) {
    return w.get<kavelune_core::data::GlobalTransforms>().items.at(2).r.z();
  };
  EXPECT_NEAR(z(world), z(plane_world), 2e-4);  // its contacts need not be the corners

  EXPECT_GE(num_contacts(world), 3u);
  for (const Contact& c : world.get<ContactData>().contacts) EXPECT_GT(c.normal.z(), 0.99);
  const testing::LinkGeoms geoms(model);
  std::array<Real, 6> out{};
  const Index links[] = {2};
  ASSERT_TRUE(link_net_contact_forces(geoms.map(), model, world, links, out).has_value());
  const Real weight = 2 * Real(9.81);
  EXPECT_NEAR(out[2], weight, 0.01 * weight);
}

}  // namespace
}  // namespace kavelune_collision
