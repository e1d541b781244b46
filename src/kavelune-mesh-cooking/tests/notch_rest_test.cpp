// A box dropped into the notch of a decomposed static L: the cooked hulls
// carry it on the lower step, with a contact force equal to its weight.
#include <gtest/gtest.h>

#include "kavelune-collision/data.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/report.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune-mesh-cooking/pipeline/builder.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

namespace km = kavelune_core::model;
namespace bsd = brevant_scene_descriptor;
using kavelune_core::Real;
using kavelune_core::Vec3;
using namespace kavelune_mesh_cooking;

// Cross-section in xz: a 1 x 0.5 lower step (x in [0.5, 1]) beside a column
// 0.5 wide and 1 tall; 0.6 deep in y.
bsd::MeshData l_mesh() {
  const float xz[6][2] = {{0, 0}, {1, 0}, {1, 0.5f}, {0.5f, 0.5f}, {0.5f, 1}, {0, 1}};
  bsd::MeshData m;
  for (int side = 0; side < 2; ++side)
    for (auto& p : xz) m.vertices.push_back(bsd::Vec3f{{p[0], side * 0.6f - 0.3f, p[1]}});
  m.triangles.emplace();
  const unsigned cap[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 5}, {3, 4, 5}};
  for (auto& t : cap) {
    m.triangles->push_back(bsd::Vec3u{{t[0], t[2], t[1]}});
    m.triangles->push_back(bsd::Vec3u{{t[0] + 6, t[1] + 6, t[2] + 6}});
  }
  for (unsigned i = 0; i < 6; ++i) {
    const unsigned j = (i + 1) % 6;
    m.triangles->push_back(bsd::Vec3u{{i, j, j + 6}});
    m.triangles->push_back(bsd::Vec3u{{i, j + 6, i + 6}});
  }
  m.name = "L";
  return m;
}

TEST(DecomposedMeshContact, BoxRestsOnTheLowerStepOfTheNotch) {
  MeshCookingBuilder cook;
  const auto id = cook.add_submesh(MeshSourceKey::from_memory("L"), "L", "", l_mesh());
  ASSERT_TRUE(id) << id.error().message();
  ASSERT_TRUE(cook.register_source("L", *id, {}, {}, {},
                                   bsd::MeshCollisionCookPolicy::ConvexDecomposition));
  bsd::World w;
  bsd::Geometry g;
  g.shape = bsd::ShapeType::Mesh;
  g.mesh = "L";
  w.hierarchy.geoms.push_back(g);
  bsd::SimulateOption opt;
  opt.coacd_strategy.threshold = 0.05;
  auto set = std::move(cook).build(w, opt, nullptr);
  ASSERT_TRUE(set) << set.error().message();
  ASSERT_EQ(set->artifacts.size(), 1u);
  ASSERT_EQ(set->artifacts[0].kind, MeshArtifact::Kind::DecomposedHulls);
  ASSERT_GE(set->hulls.size(), 2u);

  // The L as a static mesh geom and the box as a free body, compiled with
  // the cooked tables in the compile context.
  bsd::PhysicsMaterial mat;
  mat.contact_model = {bsd::ConstraintForceModel::Impedance{
      {{2770.083f, 105.2632f}, {0.9f, 0.95f, 0.001f, 0.5f, 2}}}};
  mat.friction = {1, 0, 0};
  mat.condim = 3;
  mat.force_mix = 1;
  const Real margin = Real(0.001);
  bsd::Geometry& l_geom = w.hierarchy.geoms[0];
  l_geom.physics_material = mat;
  l_geom.collision_mask = {1, 0xffffffffu};
  l_geom.margin = margin;
  const Real half = Real(0.1), mass = 2;
  bsd::Body body;
  body.free = bsd::FreeJoint{};
  body.link.name = "box";
  body.link.local_translation = {{0.75f, 0, 0.75f}};
  const float moment = float(mass * (2 * half) * (2 * half) / 6);
  body.link.inertial = {bsd::Vec3f{}, {}, float(mass), bsd::Vec3f{{moment, moment, moment}}};
  bsd::Geometry box_geom;
  box_geom.shape = bsd::ShapeType::Box;
  box_geom.size = {half, half, half};
  box_geom.physics_material = mat;
  box_geom.collision_mask = {2, 0xffffffffu};
  box_geom.margin = margin;
  body.link.geoms.push_back(box_geom);
  w.hierarchy.bodies.push_back(body);
  w.simulate_option.friction_model = 4;

  kavelune_hl::testing::CompileExtras extras;
  extras.options.timestep = Real(0.002);
  extras.meshes.canonical_meshes = set->canonical_meshes;
  extras.meshes.sources = set->sources;
  extras.hulls = set->hulls;
  extras.artifacts = set->artifacts;
  extras.geom_artifacts = set->geom_artifacts;
  kavelune_core::AnySet model = kavelune::testing::make_contact_model(w, std::move(extras));
  model.get_mut<kavelune_collision::ContactModel>().contact_forces_report = true;
  const km::Index box = model.get<kavelune_hl::ApparentModel>().link_frames.at(0).carrier();

  kavelune_core::AnySet world = km::new_world_data(model);
  for (int i = 0; i < 1000; ++i) kavelune::step_world(model, world);

  const Vec3 at = world.get<kavelune_core::data::GlobalTransforms>().items.at(box).r;
  EXPECT_NEAR(at.z(), 0.5 + half + margin, 1e-3);
  EXPECT_NEAR(at.x(), 0.75, 1e-3);

  const auto& data = world.get<kavelune_collision::ContactData>();
  const auto& forces = world.get<kavelune_collision::ContactReport>().contact_forces->forces;
  Vec3 on_box = Vec3::Zero();
  const km::Index box_collider = set->hulls.size();
  for (std::size_t j = 0; j < forces.size(); ++j) {
    const auto& c = data.contacts.at(data.entries[j].contact);
    if (c.collider_b == box_collider) on_box += forces[j];
    if (c.collider_a == box_collider) on_box -= forces[j];
  }
  const Real weight = mass * Real(9.81);
  EXPECT_NEAR(on_box.z(), weight, 0.01 * weight);
}

}  // namespace
