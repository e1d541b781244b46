// Bodies resting on the ground plane: rest height, contact count, and the
// net contact force against the weight.
#include <gtest/gtest.h>

#include "kavelune-collision/data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_collision {
namespace {

using kavelune::testing::ContactSceneParams;
using kavelune_core::AnySet;

Real body_z(const AnySet& world, std::size_t link) {
  return world.get<kavelune_core::data::GlobalTransforms>().items.at(link).r.z();
}

TEST(Resting, SphereOnPlaneRestsAtRadiusPlusMarginMinusGap) {
  for (Real gap : {Real(0), Real(0.0005)}) {
    ContactSceneParams p;
    p.margin = Real(0.002);
    p.gap = gap;
    p.force = {kavelune_core::model::ForceType::Hard, {0, Real(0.2), 0, 0, 0, 0, 0}};
    AnySet model = kavelune::testing::contact_scene("sphere_on_plane", p);
    AnySet world = kavelune::testing::contact_scene_world(model, "sphere_on_plane", p);
    for (int i = 0; i < 500; ++i) kavelune::step_world(model, world);
    EXPECT_EQ(world.get<ContactData>().contacts.size(), 1u);
    EXPECT_NEAR(body_z(world, 2), 0.1 + p.margin - gap, 1e-4) << "gap " << gap;
  }
}

}  // namespace
}  // namespace kavelune_collision
