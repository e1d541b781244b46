// Collider lowering and the local boxes of geoms.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/geom_sizes.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/geom_box.h"
#include "kavelune-hl/testing/scene_records.h"

namespace kavelune_hl {
namespace {

namespace km = kavelune_core::model;
namespace kmc = kavelune_mesh_cooking;
using namespace kavelune_hl::testing;

bsd::World statics(std::vector<bsd::Geometry> geoms) {
  bsd::World w;
  w.hierarchy.geoms = std::move(geoms);
  return w;
}

bsd::Geometry mesh_geom(const char* name, bool sdf = false) {
  bsd::Geometry g = sphere_geom(0.1f);
  g.shape = sdf ? bsd::ShapeType::Sdf : bsd::ShapeType::Mesh;
  g.mesh = name;
  return g;
}

CompileExtras mesh_extras() {
  CompileExtras x;
  CanonicalMesh unit;
  unit.aabb = {{0, 0, 0}, {1, 1, 1}};
  x.meshes.canonical_meshes.push_back(unit);
  MeshSourceRecord src{{0}, bsd::Vec3f{{0, 0, 1}}, {}, {}};
  x.meshes.sources["m"] = src;
  for (int i = 0; i < 7; ++i) {
    x.hulls.push_back(
        *kmc::CookedConvexHull::create({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  }
  x.artifacts.push_back({kmc::MeshArtifact::Kind::DecomposedHulls, 4, 7});
  x.artifacts.push_back({kmc::MeshArtifact::Kind::SingleHull, 2, 0});
  x.geom_artifacts[kmc::GeomCookKey{{}, "m", false}] = {0};
  x.geom_artifacts[kmc::GeomCookKey{{}, "m", true}] = {1};  // hull artifacts only
  return x;
}

TEST(Colliders, ShapesMasksAndMeshes) {
  bsd::Geometry capsule = capsule_geom(0.05f, 0.2f);
  bsd::Geometry silent = sphere_geom(0.1f);
  silent.collision_mask = {0, 0};
  bsd::Geometry plane = plane_geom();
  plane.shape = bsd::ShapeType::Plane;
  bsd::Geometry scaled = mesh_geom("m");
  scaled.mesh_scale = v3(1, 1, 1);  // the same key as no scale
  scaled.position = v3(1, 0, 0);
  scaled.orientation = {
      {0, 0, float(std::sin(std::numbers::pi / 4)), float(std::cos(std::numbers::pi / 4))}};
  auto m = compile_link_tree(
      statics({capsule, silent, plane, plane_geom(), scaled, mesh_geom("m", true)}), mesh_extras());
  ASSERT_TRUE(m) << m.error().message();
  const auto& scene = m->get<km::LowPhyScene>();
  const auto& am = m->get<ApparentModel>();
  ASSERT_EQ(am.low_geometry_maps.size(), 6u);
  EXPECT_EQ(m->get<km::PhysMaterials>().items.size(), 6u);

  const km::Collider& cap = scene.colliders.at(am.low_geometry_maps[0].first_collider);
  EXPECT_EQ(cap.shape.kind, km::ShapeKind::Capsule);
  EXPECT_FLOAT_EQ(cap.shape.sizes[0], 0.2f);
  EXPECT_FLOAT_EQ(cap.shape.sizes[1], 0.05f);

  EXPECT_EQ(am.low_geometry_maps[1].collider_count, 0u);
  EXPECT_EQ(am.low_geometry_maps[1].material, 1u);
  EXPECT_EQ(scene.colliders.at(am.low_geometry_maps[2].first_collider).shape.kind,
            km::ShapeKind::InfinitePlane);
  EXPECT_EQ(scene.colliders.at(am.low_geometry_maps[3].first_collider).shape.kind,
            km::ShapeKind::InfinitePlane);

  const LowGeometryMap& mesh = am.low_geometry_maps[4];
  ASSERT_EQ(mesh.collider_count, 3u);
  for (Index k = 0; k < 3; ++k) {
    const km::Collider& c = scene.colliders[mesh.first_collider + k];
    EXPECT_EQ(c.shape.kind, km::ShapeKind::ConvexHull);
    EXPECT_EQ(c.shape.asset_index, 4 + k);
    EXPECT_EQ(c.material, mesh.material);
    // The source's (0, 0, 1) turned by the geom and added to its position.
    EXPECT_NEAR(c.translation[0], 1, 1e-6);
    EXPECT_NEAR(c.translation[2], 1, 1e-6);
    EXPECT_EQ(am.collider_geoms[mesh.first_collider + k], 4u);
  }
  EXPECT_EQ(am.low_geometry_maps[5].collider_count, 0u);
}

TEST(Colliders, MissingAssetsAreCompileErrors) {
  bsd::Geometry hf = sphere_geom(0.1f);
  hf.shape = bsd::ShapeType::HField;
  hf.hfield = "ground";
  bsd::Geometry odd = mesh_geom("m");
  odd.mesh_scale = v3(2, 1, 1);
  const struct {
    bsd::Geometry geom;
    const char* text;
  } cases[] = {
      {mesh_geom("nope"), "mesh not found in kvx assets: mesh asset \"nope\" not loaded"},
      {odd, "missing cooked convex hull ids for mesh geom Some(\"m\")"},
      {hf, " hfield not found in kvx assets: ground"},
  };
  for (const auto& c : cases) {
    auto r = compile_link_tree(statics({c.geom}), mesh_extras());
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.text);
  }
}

TEST(GeomBox, PrimitivesMeshesAndWorldSizes) {
  bsd::Geometry plane = plane_geom();
  plane.shape = bsd::ShapeType::Plane;
  plane.size = {2, -3, 0};
  bsd::Geometry cyl = capsule_geom(0.5f, 1);
  cyl.shape = bsd::ShapeType::Cylinder;
  bsd::Geometry mesh = mesh_geom("m");
  mesh.mesh_scale = v3(2, 2, 2);
  CompileExtras x = mesh_extras();
  x.meshes.sources["m"].scale = v3(1, 1, -1);
  x.meshes.sources["m"].position.reset();
  x.geom_artifacts[kmc::GeomCookKey{v3(2, 2, 2), "m", false}] = {0};
  auto m = compile_link_tree(statics({plane, capsule_geom(0.5f, 1), cyl, box_geom(v3(1, 2, 3)),
                                      plane_geom(), mesh, sphere_geom(1)}),
                             std::move(x));
  ASSERT_TRUE(m) << m.error().message();
  auto box = [&](Index g) {
    return geom_local_aabb(*m, g, m->get<ApparentModel>().geoms[g].geom.size);
  };
  EXPECT_EQ(box(0), (Box3{{-2, -3, 0}, {2, 3, 0}}));
  EXPECT_EQ(box(1), (Box3{{-0.5f, -0.5f, -1.5f}, {0.5f, 0.5f, 1.5f}}));
  EXPECT_EQ(box(2), (Box3{{-0.5f, -0.5f, -1}, {0.5f, 0.5f, 1}}));
  EXPECT_EQ(box(3), (Box3{{-1, -2, -3}, {1, 2, 3}}));
  EXPECT_FALSE(box(4).has_value());
  EXPECT_EQ(box(5), (Box3{{0, 0, -2}, {2, 2, 0}}));
  EXPECT_THROW(geom_local_aabb(*m, 3, {1, 0, 0}), kavel_utils::Fatal);
  EXPECT_THROW(geom_local_aabb(*m, 2, {0.5f, 0, 0}), kavel_utils::Fatal);

  // A world with its own sizes sees its own sphere radius.
  kavelune_core::AnySet world = km::new_world_data(*m);
  km::GeomSizes sizes;
  for (const auto& g : m->get<ApparentModel>().geoms) sizes.sizes.push_back(g.geom.size);
  sizes.sizes[6] = {2, 0, 0};
  world.insert(std::move(sizes));
  kavelune_core::AnySet other = km::new_world_data(*m);
  EXPECT_EQ(geom_local_aabb(*m, 6, effective_geom_size(*m, world, 6)),
            (Box3{{-2, -2, -2}, {2, 2, 2}}));
  EXPECT_EQ(geom_local_aabb(*m, 6, effective_geom_size(*m, other, 6)),
            (Box3{{-1, -1, -1}, {1, 1, 1}}));
}

TEST(GeomBox, TransformedAndUnitedMeshBounds) {
  const float s = float(std::sin(std::numbers::pi / 4)), c = float(std::cos(std::numbers::pi / 4));
  const Box3 turned = aabb_transformed({{0, 0, 0}, {1, 2, 3}}, {}, bsd::Quatf{{0, 0, s, c}}, {});
  const Box3 want{{-2, 0, 0}, {0, 1, 3}};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(turned.min[a], want.min[a], 1e-6);
    EXPECT_NEAR(turned.max[a], want.max[a], 1e-6);
  }
  std::vector<CanonicalMesh> meshes(2);
  meshes[0].aabb = {{0, 0, 0}, {1, 1, 1}};
  meshes[1].aabb = {{2, -1, 0}, {3, 0, 1}};
  EXPECT_EQ(mesh_source_box(MeshSourceRecord{{0, 1}, {}, {}, {}}, meshes, {}),
            (Box3{{0, -1, 0}, {3, 1, 1}}));
}

TEST(MeshModelSet, FindByNameAndMaterial) {
  MeshModelSet set;
  set.sources["arm"] = MeshSourceRecord{{0}, {}, {}, {}};
  set.materials["steel"] = bsd::Material{};
  EXPECT_EQ(set.find_by_name("leg").error(), "mesh asset \"leg\" not loaded");
  const auto view = set.find_by_name("arm");
  ASSERT_TRUE(view);
  EXPECT_EQ(MeshModelSet::find_material(*view, "steel").material, &set.materials["steel"]);
  EXPECT_EQ(MeshModelSet::find_material(*view, std::nullopt).material, nullptr);
  EXPECT_THROW(MeshModelSet::find_material(*view, "gold"), kavel_utils::Fatal);
}

TEST(GeomByName, UnknownNamesAreOrdinaryErrors) {
  bsd::Geometry g = sphere_geom(1);
  g.name = "ball";
  auto m = compile_link_tree(statics({g}));
  ASSERT_TRUE(m);
  const auto& am = m->get<ApparentModel>();
  auto found = am.geom_by_name("ball");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->collider_count, 1u);
  EXPECT_EQ(am.geom_by_name("cube").error(), "missing geom :cube");
}

}  // namespace
}  // namespace kavelune_hl
