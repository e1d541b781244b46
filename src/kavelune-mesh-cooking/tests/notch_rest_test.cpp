// A box dropped into the notch of a decomposed static L: the cooked hulls
// carry it on the lower step, with a contact force equal to its weight.
#include <gtest/gtest.h>

#include "kavelune-broadphase/builder.h"
#include "kavelune-broadphase/stages.h"
#include "kavelune-collision/data.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/report.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/testing/fixtures.h"
#include "kavelune-hl/pipeline/pipelines.h"
#include "kavelune-mesh-cooking/pipeline/builder.h"
#include "kavelune/step/world_step.h"

namespace {

namespace km = kavelune_core::model;
namespace kt = kavelune_core::testing;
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

  km::SceneBuilder b;
  km::PhysMaterial mat;
  mat.force = {km::ForceType::ImpedanceSpring,
               {Real(2770.083), Real(105.2632), Real(0.9), Real(0.95), Real(0.001), Real(0.5), 2}};
  mat.friction = {1, 0, 0};
  mat.dimensionality = 3;
  mat.force_mixing = 1;
  b.add_material(mat);
  const Real margin = Real(0.001);
  auto add_collider = [&](km::Index owner, const km::Shape& shape, km::CollisionMask mask) {
    km::Collider c;
    c.owner = owner;
    c.shape = shape;
    c.mask = mask;
    c.rotation = {0, 0, 0, 1};
    c.margin = margin;
    b.add_collider(c);
  };
  km::RuntimeConvexHullIndex index;
  kavelune_collision::ContactBuildInput input;
  input.friction_model = 4;
  for (std::size_t h = 0; h < set->hulls.size(); ++h) {
    const CookedConvexHull& hull = set->hulls[h];
    input.prepared_hulls.push_back({hull.vertices, hull.triangles});
    index.bounds.push_back({{hull.aabb.min[0], hull.aabb.min[1], hull.aabb.min[2]},
                            {hull.aabb.max[0], hull.aabb.max[1], hull.aabb.max[2]}});
    add_collider(0, km::Shape::asset(km::ShapeKind::ConvexHull, h), {1, 0xffffffffu});
  }
  const Real half = Real(0.1), mass = 2;
  const km::Index box =
      kt::add_free_body(b, Vec3(0.75, 0, 0.75), kt::box_inertia(mass, Vec3(half, half, half)));
  add_collider(box, km::Shape::cuboid(half, half, half), {2, 0xffffffffu});
  b.build_articulations();
  b.build_dof_link_map();
  km::BuiltScene built = b.finish();

  kavelune_broadphase::BroadPhaseBuildInput bp;
  for (std::size_t l = 0; l < built.scene.links.size(); ++l)
    bp.links.links.push_back({"link" + std::to_string(l),
                              built.scene.links[l].parent,
                              false,
                              {static_cast<std::uint32_t>(l)}});
  for (const km::Collider& c : built.scene.colliders)
    bp.links.collider_link.push_back(
        c.owner_kind == km::OwnerKind::Link ? std::optional<std::uint64_t>(c.owner) : std::nullopt);
  km::Options options;
  options.timestep = Real(0.002);
  kavelune_core::AnySet model = kt::make_model_set(std::move(built), options);
  model.insert(std::move(index));
  kavelune_hl::Pipelines pipelines = kavelune_hl::build_pipelines();
  kavelune_broadphase::add_broad_phase_stages(pipelines.step, pipelines.forward);
  model.insert(std::move(pipelines));
  ASSERT_TRUE(kavelune_broadphase::build_broad_phase(model, bp));
  ASSERT_TRUE(kavelune_collision::build_contact_model(model, input));
  model.get_mut<kavelune_hl::Pipelines>().recompile();
  model.get_mut<kavelune_collision::ContactModel>().contact_forces_report = true;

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
