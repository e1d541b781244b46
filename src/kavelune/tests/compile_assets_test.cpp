// Mesh assets through the compile: conversion, cooking, shared requests,
// primitives fitted where the mesh sits, and a mesh body at rest.
#include <gtest/gtest.h>

#include <cmath>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/query.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/compile/fit.h"
#include "kavelune-hl/kvx2model/convert.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/pose.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/step/world_step.h"

namespace kavelune {
namespace {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
using kavelune_core::AnySet;
using kavelune_core::Real;

// A closed box mesh from lo to hi, outward triangles.
bsd::MeshData box_mesh(std::array<float, 3> lo, std::array<float, 3> hi) {
  bsd::MeshData m;
  for (int i = 0; i < 8; ++i) {
    m.vertices.push_back({{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]}});
  }
  const std::uint32_t t[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                  {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  m.triangles.emplace();
  for (const auto& tri : t) m.triangles->push_back({{tri[0], tri[1], tri[2]}});
  return m;
}

bsd::MeshAsset buffer_asset(bsd::MeshData data) {
  bsd::MeshAsset a;
  a.source.value = bsd::MeshSource::Buffer{std::move(data)};
  return a;
}

bsd::Geometry geom(bsd::ShapeType shape, std::optional<std::string> mesh = {},
                   std::optional<bsd::Vec3f> scale = {}) {
  bsd::Geometry g;
  g.shape = shape;
  g.mesh = std::move(mesh);
  g.mesh_scale = scale;
  return g;
}

std::expected<AnySet, kavelune_hl::CompileError> compile_world(bsd::World w) {
  w.simulate_option.timestep = 0.002f;
  w.simulate_option.friction_model = 4;
  return compile_model(std::move(w));
}

// The mesh set and World after conversion and fitting alone.
struct Fitted {
  bsd::World world;
  kavelune_hl::MeshModelSet meshes;
};
Fitted fit(bsd::World w) {
  auto c =
      kavelune_hl::kvx2model::convert(kavelune_hl::kvx2model::inline_assets(w.assets), w, nullptr);
  if (!c) ADD_FAILURE() << c.error().message();
  auto r = kavelune_hl::compute_primitive_shape(w, c->meshes);
  if (!r) ADD_FAILURE() << r.error().message();
  return {std::move(w), std::move(c->meshes)};
}

TEST(CompileAssets, PrimitivesTakeTheMeshBounds) {
  bsd::World w;
  w.assets.meshes["m"] = buffer_asset(box_mesh({-1, -2, -3}, {1, 2, 3}));
  w.assets.meshes["off"] = buffer_asset(box_mesh({0, 0, 0}, {2, 4, 6}));
  w.assets.meshes["flat"] = buffer_asset(box_mesh({-1, -1, -0.5f}, {1, 1, 0.5f}));
  w.hierarchy.geoms = {
      geom(bsd::ShapeType::Box, "m"),        geom(bsd::ShapeType::Box, "m", bsd::Vec3f{{2, 1, 1}}),
      geom(bsd::ShapeType::Sphere, "off"),   geom(bsd::ShapeType::Capsule, "m"),
      geom(bsd::ShapeType::Capsule, "flat"), geom(bsd::ShapeType::Cylinder, "m"),
      geom(bsd::ShapeType::Mesh, "m")};
  const Fitted f = fit(w);
  const auto& g = f.world.hierarchy.geoms;
  using S = std::array<float, 3>;
  EXPECT_EQ(g[0].size, (S{1, 2, 3}));
  EXPECT_EQ(g[0].position, (bsd::Vec3f{{0, 0, 0}}));
  EXPECT_EQ(g[1].size, (S{2, 2, 3}));
  EXPECT_FALSE(g[1].mesh || g[1].mesh_scale);
  EXPECT_EQ(g[2].size, (S{3, 0, 0}));
  EXPECT_EQ(g[2].position, (bsd::Vec3f{{1, 2, 3}}));
  EXPECT_EQ(g[3].size, (S{2, 1, 0}));
  EXPECT_EQ(g[4].size, (S{1, 0, 0}));
  EXPECT_EQ(g[5].size, (S{2, 3, 0}));
  EXPECT_EQ(g[6].mesh, "m");  // a mesh geom is never fitted

  kavelune_hl::MeshModelSet empty;
  empty.sources["hollow"] = {};
  bsd::World hollow;
  hollow.hierarchy.geoms = {geom(bsd::ShapeType::Box, "hollow")};
  auto h = kavelune_hl::compute_primitive_shape(hollow, empty);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().message(),
            "Mesh has no vertices, cannot compute primitive shape: unknown mesh");

  bsd::World missing;
  missing.hierarchy.geoms = {geom(bsd::ShapeType::Box, "ghost")};
  auto r = compile_world(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Mesh not found in assets: ghost");
}

// The world box of geom g's colliders at rest (world geoms only).
std::pair<brevant_math::Vec3, brevant_math::Vec3> world_box(const AnySet& model, std::size_t g) {
  const auto& am = model.get<kavelune_hl::ApparentModel>();
  const auto& scene = model.get<km::LowPhyScene>();
  const auto& map = am.low_geometry_maps.at(g);
  brevant_math::Vec3 lo = brevant_math::Vec3::Constant(1e30), hi = -lo;
  for (auto c = map.first_collider; c < map.first_collider + map.collider_count; ++c) {
    const auto b = km::collider_owner_aabb(scene.colliders.at(c), model);
    lo = lo.cwiseMin(b->center - b->half_extents);
    hi = hi.cwiseMax(b->center + b->half_extents);
  }
  return {lo, hi};
}

TEST(CompileAssets, AFittedBoxSitsWhereItsMeshSits) {
  bsd::World w;
  bsd::MeshAsset a = buffer_asset(box_mesh({0, 1, 2}, {2, 2, 3}));
  a.transform.position = bsd::Vec3f{{0.5f, -1, 2}};
  const kavelune_hl::Quat r(Eigen::AngleAxis<Real>(0.7, brevant_math::Vec3(1, 2, 3).normalized()));
  a.transform.rotation = kavelune_hl::to_quatf(r);
  w.assets.meshes["m"] = a;
  for (bsd::ShapeType s : {bsd::ShapeType::Mesh, bsd::ShapeType::Box}) {
    bsd::Geometry g = geom(s, "m");
    g.position = bsd::Vec3f{{1, 2, 3}};
    const kavelune_hl::Quat q(
        Eigen::AngleAxis<Real>(-0.4, brevant_math::Vec3(0, 1, 1).normalized()));
    g.orientation = kavelune_hl::to_quatf(q);
    w.hierarchy.geoms.push_back(g);
  }
  auto model = compile_world(w);
  ASSERT_TRUE(model) << model.error().message();
  const auto [hull_lo, hull_hi] = world_box(*model, 0);
  const auto [box_lo, box_hi] = world_box(*model, 1);
  EXPECT_LT((hull_lo - box_lo).cwiseAbs().maxCoeff(), 1e-5);
  EXPECT_LT((hull_hi - box_hi).cwiseAbs().maxCoeff(), 1e-5);
}

TEST(CompileAssets, GeomsShareCookedHullsByEffectiveScale) {
  bsd::World w;
  w.assets.meshes["m"] = buffer_asset(box_mesh({-1, -1, -1}, {1, 1, 1}));
  bsd::MeshAsset wide = buffer_asset(box_mesh({-1, -1, -1}, {1, 1, 1}));
  wide.transform.scale = bsd::Vec3f{{2, 1, 1}};
  w.assets.meshes["wide"] = wide;
  w.hierarchy.geoms = {geom(bsd::ShapeType::Mesh, "m", bsd::Vec3f{{1, 1, 1}}),
                       geom(bsd::ShapeType::Mesh, "m"),
                       geom(bsd::ShapeType::Mesh, "wide", bsd::Vec3f{{0.5f, 1, 1}})};
  auto model = compile_world(w);
  ASSERT_TRUE(model) << model.error().message();
  const auto& scene = model->get<km::LowPhyScene>();
  const auto& maps = model->get<kavelune_hl::ApparentModel>().low_geometry_maps;
  auto hull_of = [&](std::size_t g) {
    return scene.colliders.at(maps.at(g).first_collider).shape.asset_index;
  };
  EXPECT_EQ(hull_of(0), hull_of(1));
  // Asset scale (2, 1, 1) times geom scale (0.5, 1, 1) asks for the mesh unscaled.
  const auto& boxes = model->get<km::RuntimeConvexHullIndex>().bounds;
  EXPECT_NEAR(boxes.at(hull_of(2)).max[0], 1, 1e-6);
  EXPECT_NEAR(boxes.at(hull_of(2)).min[0], -1, 1e-6);
}

TEST(CompileAssets, ACubeMeshBodyRestsOnThePlane) {
  bsd::World w;
  w.assets.meshes["cube"] = buffer_asset(box_mesh({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}));
  bsd::Geometry plane = geom(bsd::ShapeType::InfinitePlane);
  plane.collision_mask = bsd::CollisionMask::collide_with_all();
  w.hierarchy.geoms.push_back(plane);
  bsd::Body b;
  b.free = bsd::FreeJoint{};
  b.link.local_translation = bsd::Vec3f{{0, 0, 0.1f}};
  b.link.geoms.push_back(geom(bsd::ShapeType::Mesh, "cube"));
  w.hierarchy.bodies.push_back(b);
  auto model = compile_world(w);
  ASSERT_TRUE(model) << model.error().message();
  model->get_mut<kavelune_collision::ContactModel>().contact_forces_report = true;
  AnySet world = km::new_world_data(*model);
  for (int n = 0; n < 1000; ++n) step_world(*model, world);
  // The contact force averaged over a further second of rest.
  const auto map = kavelune_collision::geom_map(*model);
  double force = 0;
  for (int n = 0; n < 500; ++n) {
    step_world(*model, world);
    std::array<Real, 6> out{};
    const km::Index link[] = {0};
    ASSERT_TRUE(kavelune_collision::link_net_contact_forces(map, *model, world, link, out));
    force += out[2] / 500;
  }
  const double weight = 8 * 9.81;  // 0.2 m cube of density 1000
  EXPECT_NEAR(force, weight, 0.01 * weight);
}

TEST(CompileAssets, AnSdfPolicyGivesAMeshGeomNoConvexPath) {
  bsd::World w;
  bsd::MeshAsset a = buffer_asset(box_mesh({-1, -1, -1}, {1, 1, 1}));
  a.collision_cooking = bsd::MeshCollisionCookPolicy::Sdf;
  w.assets.meshes["x"] = a;
  w.hierarchy.geoms = {geom(bsd::ShapeType::Mesh, "x")};
  auto r = compile_world(w);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Mesh cooking failed: mesh geom Mesh references mesh source \"x\" whose default "
            "collision cooking policy Sdf does not provide a compatible convex path");
}

}  // namespace
}  // namespace kavelune
