// Queries and reports after whole steps of a two-box stack on the ground:
// which geoms touch, how many contacts there are, and the per-pair and
// per-link forces the report carries (the weights they hold up).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "kavelune-collision/data.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/query.h"
#include "kavelune-collision/report.h"
#include "kavelune-collision/tests/link_geoms.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace kavelune_collision {
namespace {

using kavelune::testing::ContactSceneParams;
using kavelune_core::AnySet;
using testing::LinkGeoms;

// Geoms (= links) of "box_on_box": the ground, the lower box, the upper box.
constexpr Index kGround = 0, kLower = 2, kUpper = 4;
constexpr Real kWeight = Real(9.81);  // each box has a mass of 1 kg

struct TwoBoxes {
  ContactSceneParams p;
  AnySet model = kavelune::testing::contact_scene("box_on_box", p);
  AnySet world = kavelune::testing::contact_scene_world(model, "box_on_box", p);
  LinkGeoms geoms{model};

  void steps(int n) {
    for (int i = 0; i < n; ++i) kavelune::step_world(model, world);
  }
  std::vector<Index> touching(Index g) {
    std::vector<Index> out{99};
    EXPECT_TRUE(contacting_geoms(geoms.map(), world, g, out).has_value());
    return out;
  }
};

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ContactQueries, ContactingGeomsNameEachTouchingGeomOnce) {
  TwoBoxes s;
  s.steps(50);
  // The report was off: contacts exist, but no geom list was copied.
  EXPECT_EQ(num_contacts(s.world), 8u);
  EXPECT_THAT(s.touching(kLower), IsEmpty());

  s.model.get_mut<ContactModel>().set_contacting_geoms_report(true);
  s.steps(1);
  EXPECT_THAT(s.touching(kGround), ElementsAre(kLower));
  EXPECT_THAT(s.touching(kLower), ElementsAre(kGround, kUpper));  // four contacts each
  EXPECT_THAT(s.touching(kUpper), ElementsAre(kLower));
  EXPECT_THAT(s.touching(1), IsEmpty());  // a geom without colliders
  std::vector<Index> out;
  EXPECT_FALSE(contacting_geoms(s.geoms.map(), s.world, 5, out).has_value());

  // Lift the upper box away: one step later it touches nothing.
  const auto& scene = s.model.get<kavelune_core::model::LowPhyScene>();
  const auto& lift = scene.joints.at(scene.links.at(kUpper - 1).joint);  // its translation
  s.world.get_mut<kavelune_core::data::DofKinematics>().dof_pos.at(lift.dof_pos_index + 2) = 2;
  s.steps(1);
  EXPECT_EQ(num_contacts(s.world), 4u);
  EXPECT_THAT(s.touching(kLower), ElementsAre(kGround));
  EXPECT_THAT(s.touching(kUpper), IsEmpty());
  EXPECT_FALSE(is_colliding(s.geoms.map(), s.world, kLower, kUpper).value());
  EXPECT_TRUE(is_colliding(s.geoms.map(), s.world, kUpper, kUpper).has_value());
}

TEST(ContactQueries, ReportHoldsTheWeightsPerPairAndPerLink) {
  TwoBoxes s;
  s.model.get_mut<ContactModel>().contact_forces_report = true;
  s.model.get_mut<ContactModel>().set_contacting_geoms_report(true);
  s.steps(500);
  const ContactData& data = s.world.get<ContactData>();
  const ContactReport& report = s.world.get<ContactReport>();
  ASSERT_TRUE(report.contact_forces && report.contacting_geoms);
  const auto& forces = report.contact_forces->forces;
  ASSERT_EQ(forces.size(), data.entries.size());
  ASSERT_EQ(data.entries.size(), 8u);

  // Per collider pair the summed force on collider b: the ground holds both
  // boxes, the lower box holds the upper one; all of it along +z, normal to
  // the faces, with no net sideways push.
  std::map<std::pair<Index, Index>, Vec3> per_pair;
  for (std::size_t j = 0; j < forces.size(); ++j) {
    const Contact& c = data.contacts.at(data.entries[j].contact);
    EXPECT_GT(forces[j].dot(c.normal), 0) << "entry " << j;  // pushes, never pulls
    per_pair.try_emplace({c.collider_a, c.collider_b}, Vec3::Zero()).first->second += forces[j];
  }
  ASSERT_EQ(per_pair.size(), 2u);
  const Vec3 ground = per_pair.at({0, 1}), stacked = per_pair.at({1, 2});
  EXPECT_NEAR(ground.z(), 2 * kWeight, 0.01 * 2 * kWeight);
  EXPECT_NEAR(stacked.z(), kWeight, 0.01 * kWeight);
  // The solver stops once a sweep no longer moves the solution relative to
  // its size, so what sideways force is left is a small fraction of the load.
  EXPECT_NEAR(ground.head<2>().norm(), 0, 1e-4 * 2 * kWeight);
  EXPECT_NEAR(stacked.head<2>().norm(), 0, 1e-4 * kWeight);

  // The copied collider index lists, per collider, exactly its contacts.
  const ColliderContactIndex& index = *report.contacting_geoms;
  for (Index collider = 0; collider < 3; ++collider) {
    std::vector<Index> listed, expected;
    const auto* ends = index.heads.find(collider);
    ASSERT_NE(ends, nullptr);
    for (Index n = ends->head; n != kNone; n = index.nodes.at(n).next) {
      listed.push_back(index.nodes[n].contact);
    }
    for (Index c = 0; c < data.contacts.size(); ++c) {
      if (data.contacts[c].collider_a == collider || data.contacts[c].collider_b == collider) {
        expected.push_back(c);
      }
    }
    EXPECT_EQ(listed, expected) << "collider " << collider;
  }

  // Per link: each box's net contact force carries its own weight; the
  // box-box contacts cancel between the boxes; the ground takes both weights.
  std::array<Real, 18> out{};
  const Index links[] = {kLower, kUpper, kGround};
  ASSERT_TRUE(link_net_contact_forces(s.geoms.map(), s.model, s.world, links, out).has_value());
  EXPECT_NEAR(out[2], kWeight, 0.01 * kWeight);
  EXPECT_NEAR(out[8], kWeight, 0.01 * kWeight);
  EXPECT_NEAR(out[14], -2 * kWeight, 0.01 * 2 * kWeight);
  for (int i : {3, 4, 5, 9, 10, 11}) EXPECT_NEAR(out[i], 0, 0.01) << "moment " << i;
}

}  // namespace
}  // namespace kavelune_collision
