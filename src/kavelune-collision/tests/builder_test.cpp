// The contact builder's friction models and stage wiring, and the report
// rebuilt by a forward pass.
#include <gtest/gtest.h>

#include "kavelune-collision/data.h"
#include "kavelune-collision/detect.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/report.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-hl/pipeline/pipelines.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_collision {
namespace {

using kavelune::testing::ContactSceneParams;
using kavelune_core::AnySet;

TEST(ContactBuilder, FrictionModels) {
  EXPECT_EQ(friction_model_of(0).kind, FrictionModel::Kind::None);
  EXPECT_EQ(friction_model_of(1).kind, FrictionModel::Kind::Cone);
  EXPECT_EQ(friction_model_of(5), (FrictionModel{FrictionModel::Kind::Pyramid, 5}));
  for (std::uint64_t fm : {2, 3, 5}) {
    ContactSceneParams p;
    p.friction_model = fm;
    AnySet model = kavelune::testing::contact_scene("box_on_plane", p);
    const ContactModel& cm = model.get<ContactModel>();
    EXPECT_EQ(cm.friction.directions, fm);
    EXPECT_TRUE(cm.compute_forces && cm.collider_contact_index);
    EXPECT_FALSE(cm.contact_forces_report || cm.contacting_geoms_report);
    const auto& pl = model.get<kavelune_hl::Pipelines>();
    EXPECT_TRUE(pl.forward.node_of(kavelune_core::type_id_of<CollisionStage>()).has_value());
    EXPECT_TRUE(pl.step.level_of(kavelune_core::type_id_of<ContactReportStage>()).has_value());
  }
  // Too many directions, and the cone that has no rows, are refused when
  // the model is built.
  for (std::uint64_t fm : {1, 6}) {
    ContactSceneParams p;
    p.friction_model = fm;
    try {
      (void)kavelune::testing::contact_scene("box_on_plane", p);
      ADD_FAILURE() << fm;
    } catch (const kavel_utils::Fatal& e) {
      if (fm == 6) {
        EXPECT_STREQ(e.what(), "Friction model does not allowed more than 5!");
      }
    }
  }
}

TEST(ContactReport, ForwardPassRebuildsTheReport) {
  ContactSceneParams p;
  AnySet model = kavelune::testing::contact_scene("box_on_plane", p);
  model.get_mut<ContactModel>().contact_forces_report = true;
  model.get_mut<ContactModel>().set_contacting_geoms_report(true);
  AnySet world = kavelune::testing::contact_scene_world(model, "box_on_plane", p);
  for (int i = 0; i < 20; ++i) kavelune::step_world(model, world);
  const ContactReport& r = world.get<ContactReport>();
  ASSERT_TRUE(r.contact_forces && r.contacting_geoms);
  EXPECT_EQ(r.contact_forces->forces.size(), world.get<ContactData>().entries.size());
  // Lift the box off the ground: the forward pass finds no contact, and the
  // report must not keep indices of the contacts it no longer has.
  world.get_mut<kavelune_core::data::DofKinematics>().dof_pos.at(2) = 1;
  kavelune::forward_world(model, world);
  EXPECT_TRUE(world.get<ContactData>().contacts.empty());
  EXPECT_TRUE(r.contact_forces->forces.empty());
  EXPECT_TRUE(r.contacting_geoms->nodes.empty());
}

TEST(ContactDetection, DisabledContactsEmptyTheWorldButKeepWarmStarts) {
  ContactSceneParams p;
  AnySet model = kavelune::testing::contact_scene("box_on_plane", p);
  AnySet world = kavelune::testing::contact_scene_world(model, "box_on_plane", p);
  for (int i = 0; i < 5; ++i) kavelune::step_world(model, world);
  const std::size_t warm = world.get<ContactData>().warm_start.size();
  EXPECT_GT(warm, 0u);
  model.get_mut<kavelune_core::model::Options>().disable_contacts = true;
  kavelune::step_world(model, world);
  EXPECT_TRUE(world.get<ContactData>().contacts.empty());
  EXPECT_TRUE(world.get<ContactData>().pair_map.empty());
  EXPECT_EQ(world.get<ContactData>().warm_start.size(), warm);
}

}  // namespace
}  // namespace kavelune_collision
