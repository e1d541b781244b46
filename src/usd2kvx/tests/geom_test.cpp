// Shapes and meshes into geoms and mesh assets, physics materials, filtered
// pairs, visual materials and the MDL scanner.
#include "kavel-log/testing/log_check.h"
#include "usd2kvx/context.h"
#include "usd2kvx/tests/fixture.h"

namespace {

using namespace usd2kvx_test;

const bsd::Geometry* find_geom(const bsd::World& w, const std::string& name) {
  for (const auto& g : w.hierarchy.geoms) {
    if (g.name == name) return &g;
  }
  for (const auto& b : w.hierarchy.bodies) {
    for (const auto& g : b.link.geoms) {
      if (g.name == name) return &g;
    }
  }
  return nullptr;
}

TEST(UsdGeom, PrimitiveSizesFollowTheirScaleAndAxis) {
  Dir d;
  auto r = convert(d, R"(
def Cube "cube" (prepend apiSchemas = ["PhysicsCollisionAPI"]) { double size = 2
    double3 xformOp:scale = (1, -2, 3)
    uniform token[] xformOpOrder = ["xformOp:scale"] }
def Sphere "sphere" { double radius = 1
    double3 xformOp:scale = (1, 2, 3)
    uniform token[] xformOpOrder = ["xformOp:scale"] }
def Capsule "capsule" { double radius = 0.5
    double height = 2
    uniform token axis = "X" }
def Plane "plane" { double width = 4
    double length = 6
    uniform token axis = "Y" }
def Cylinder "cylinder" {}
)");
  ASSERT_TRUE(r) << r.error();
  struct Row {
    const char* name;
    bsd::ShapeType shape;
    std::array<float, 3> size;
    std::array<float, 4> orientation;  // the cube's mirror turns it half about Z
    bool colliding;
  };
  const float h = 0.70710677f;
  const Row rows[] = {
      {"/capsule", bsd::ShapeType::Capsule, {0.5f, 1, 0}, {0, h, 0, h}, false},
      {"/cube", bsd::ShapeType::Box, {1, 2, 3}, {0, 0, 1, 0}, true},
      {"/cylinder", bsd::ShapeType::Cylinder, {1, 1, 0}, {0, 0, 0, 1}, false},
      {"/plane", bsd::ShapeType::Plane, {2, 3, 0}, {-h, 0, 0, h}, false},
      {"/sphere", bsd::ShapeType::Sphere, {2, 0, 0}, {0, 0, 0, 1}, false},
  };
  const auto& geoms = r->world.hierarchy.geoms;
  ASSERT_EQ(geoms.size(), std::size(rows));
  for (std::size_t i = 0; i < geoms.size(); ++i) {
    const Row& w = rows[i];
    EXPECT_EQ(geoms[i].name, w.name);
    EXPECT_EQ(geoms[i].shape, w.shape) << w.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(geoms[i].size[k], w.size[k], 1e-6) << w.name;
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(geoms[i].orientation.c[k], w.orientation[k], 1e-6) << w.name;
    EXPECT_EQ(geoms[i].collision_mask.collide_with, w.colliding ? 0xFFFFFFFFu : 0u) << w.name;
    EXPECT_EQ(geoms[i].physics_material.density, w.colliding ? 1000.0f : 0.0f) << w.name;
  }
}

TEST(UsdGeom, MeshCollidersSubsetsAndBoundingShapes) {
  Dir d;
  auto r = convert(d, R"(
def Xform "B" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsCollisionAPI", "PhysicsMeshCollisionAPI"]) {
    uniform token physics:approximation = "convexDecomposition"
    double3 xformOp:translate = (0, 0, 1)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Mesh "hull" {
        point3f[] points = [(0,0,0),(1,0,0),(1,1,0),(0,1,0),(0,0,1)]
        int[] faceVertexCounts = [4, 2, 3]
        int[] faceVertexIndices = [0, 1, 2, 3, 0, 1, 0, 1, 4]
        def GeomSubset "top" { uniform token familyName = "materialBind"
            int[] indices = [2] }
    }
}
def Mesh "M" (prepend apiSchemas = ["PhysicsCollisionAPI", "PhysicsMeshCollisionAPI"]) {
    uniform token physics:approximation = "boundingCube"
    point3f[] points = [(-1,0,2),(1,0,4),(0,0,3)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
}
def Mesh "hidden" { token visibility = "invisible"
    point3f[] points = [(0,0,0),(1,0,0),(0,1,0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2] }
def Mesh "empty" { point3f[] points = [(0,0,0)] }
)");
  ASSERT_TRUE(r) << r.error();
  const auto& w = r->world;
  // The bounding cube: the visual mesh first, then the collider.
  ASSERT_EQ(w.hierarchy.geoms.size(), 3u);
  EXPECT_EQ(w.hierarchy.geoms[0].name, "/M");
  EXPECT_EQ(w.hierarchy.geoms[0].visual.group, 0);
  EXPECT_EQ(w.hierarchy.geoms[0].collision_mask.collide_with, 0u);
  const bsd::Geometry& box = w.hierarchy.geoms[1];
  EXPECT_EQ(box.name, "/M#collider");
  EXPECT_EQ(box.shape, bsd::ShapeType::Box);
  EXPECT_EQ(box.size, (std::array<float, 3>{1, 1e-6f, 1}));
  EXPECT_EQ(box.position, (bsd::Vec3f{{0, 0, 3}}));
  EXPECT_EQ(box.visual.group, 3);
  EXPECT_EQ(box.collision_mask.collide_with, 0xFFFFFFFFu);
  // Hidden, not colliding: still one geom, in group 3.
  EXPECT_EQ(w.hierarchy.geoms[2].name, "/hidden");
  EXPECT_EQ(w.hierarchy.geoms[2].visual.group, 3);

  // The body's collision settings reach its mesh: a whole-mesh collider for
  // decomposition, the subset and the unclaimed faces as visual meshes.
  const auto& g = w.hierarchy.bodies.at(0).link.geoms;
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].name, "/B/hull#collider");
  EXPECT_EQ(g[0].mesh, ".#/B/hull#collider");
  EXPECT_EQ(g[0].collision_mask.collide_with, 0xFFFFFFFFu);
  EXPECT_EQ(g[0].position, (bsd::Vec3f{{0, 0, 0}}));
  EXPECT_EQ(g[1].name, "/B/hull/top");
  EXPECT_EQ(g[2].name, "/B/hull");
  EXPECT_EQ(g[2].collision_mask.collide_with, 0u);
  const auto& meshes = w.assets.meshes;
  EXPECT_EQ(meshes.at(".#/B/hull#collider").collision_cooking,
            bsd::MeshCollisionCookPolicy::ConvexDecomposition);
  auto data = [&](const std::string& n) {
    return std::get<bsd::MeshSource::Buffer>(meshes.at(n).source.value).data;
  };
  EXPECT_EQ(data(".#/B/hull#collider").triangles->size(), 3u);
  // face 2 (0, 1, 4) alone, renumbered by first appearance
  const auto top = data(".#/B/hull/top");
  EXPECT_EQ(top.vertices.size(), 3u);
  EXPECT_EQ(top.vertices[2], (bsd::Vec3f{{0, 0, 1}}));
  EXPECT_EQ(top.triangles->size(), 1u);
  EXPECT_EQ(data(".#/B/hull").triangles->size(), 2u);  // the quad's fan
  EXPECT_FALSE(meshes.contains(".#/empty"));
}

TEST(UsdGeom, TriangulationKeepsFaceRanges) {
  bsd::VecArray<bsd::Vec3f> none;
  brevant_usd_scene::UsdMesh m;
  m.points = std::vector<std::array<float, 3>>(4, {0, 0, 0});
  m.face_vertex_counts = {2, 4, 3};
  m.face_vertex_indices = {0, 1, 0, 1, 2, 3, 3, 2, 1, 0};  // one left over
  m.st = std::vector<std::array<float, 2>>(3, {0, 0});     // one short: dropped
  auto t = usd2kvx::triangulate_usd_mesh(m, "/m");
  ASSERT_TRUE(t) << t.error();
  using R = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(t->face_ranges, (std::vector<R>{{0, 0}, {0, 2}, {2, 3}}));
  EXPECT_EQ((*t->data.triangles)[1], (bsd::Vec3u{{0, 2, 3}}));
  EXPECT_FALSE(t->data.texcoord);
  auto sub = usd2kvx::extract_usd_submesh(*t, {2}, "s", "/m");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->vertices.size(), 3u);
  EXPECT_EQ((*sub->triangles)[0], (bsd::Vec3u{{0, 1, 2}}));
}

TEST(UsdGeom, PhysicsMaterialsByBinding) {
  struct Row {
    const char* attrs;
    std::array<float, 3> friction;
    bsd::ConstraintForceModel model;
    float density;
  };
  const bsd::PhysicsMaterial def;
  using CF = bsd::ConstraintForceModel;
  const Row rows[] = {
      {"float physics:dynamicFriction = 0.4", {0.4f, 0.002f, 0.00004f}, def.contact_model, 1000},
      {"float physics:dynamicFriction = 0.4\nfloat physics:staticFriction = 0.6\n"
       "float physics:density = 500",
       {0.6f, 0.003f, 0.00006f},
       def.contact_model,
       500},
      {"float physxMaterial:compliantContactStiffness = 1e4\nfloat physics:restitution = 0.5",
       def.friction, CF{CF::ForceSpring{{10000, 0}}}, 1000},
      {"float physxMaterial:compliantContactStiffness = 1e4\n"
       "bool physxMaterial:compliantContactAccelerationSpring = true\n"
       "float physxMaterial:compliantContactDamping = 3",
       def.friction, CF{CF::AccelerationSpring{{10000, 3}}}, 1000},
      {"float physxMaterial:compliantContactStiffness = 0\nfloat physics:restitution = 0.5",
       def.friction, CF{CF::Hard{0.5f, 0}}, 1000},
  };
  for (const Row& row : rows) {
    Dir d;
    auto r = convert(d, std::string(R"(
def Material "Mat" (prepend apiSchemas = ["PhysicsMaterialAPI", "PhysxMaterialAPI"]) {
)") + row.attrs + R"(
}
def Cube "c" (prepend apiSchemas = ["PhysicsCollisionAPI", "MaterialBindingAPI"]) {
    rel material:binding:physics = </Mat>
}
def Cube "ghost" (prepend apiSchemas = ["MaterialBindingAPI"]) {
    rel material:binding:physics = </Mat>
}
)");
    ASSERT_TRUE(r) << r.error();
    const bsd::PhysicsMaterial& m = find_geom(r->world, "/c")->physics_material;
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(m.friction[k], row.friction[k]) << row.attrs;
    EXPECT_EQ(m.contact_model, row.model) << row.attrs;
    EXPECT_EQ(m.density, row.density) << row.attrs;
    // Not colliding: massless, default friction.
    EXPECT_EQ(find_geom(r->world, "/ghost")->physics_material.density, 0.0f);
    EXPECT_EQ(find_geom(r->world, "/ghost")->physics_material.friction, def.friction);
  }
}

TEST(UsdGeom, OnlyPairsOfLinksBecomeLinkPairs) {
  Dir d;
  kavel_log::testing::ExpectLog warned(kavel_log::Level::Warn, "usd2kvx_rs::diagnostic",
                                       "PhysicsFilteredPairsAPI.filteredPairs=1");
  auto r = convert(d, R"(
def Xform "A" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsFilteredPairsAPI"]) {
    rel physics:filteredPairs = [</B>, </B/col>, </C>]
}
def Xform "B" (prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsFilteredPairsAPI"]) {
    rel physics:filteredPairs = </A>
    def Sphere "col" (prepend apiSchemas = ["PhysicsCollisionAPI"]) {}
}
def Xform "C" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {}
)");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->world.collision_ignores.link_pairs,
            (std::vector<std::array<std::string, 2>>{{"/A", "/B"}, {"/A", "/C"}}));
  EXPECT_EQ(r->unsupported.details().begin()->first,
            "PhysicsFilteredPairsAPI.filteredPairs in " + d.path("s.usda") +
                "#/A, collision- and articulation-level filtered pairs cannot be represented by "
                "KVX link pairs");
}

TEST(UsdMaterial, PreviewColoursMdlAndTextures) {
  Dir d;
  d.write("tex/wood.png", "png");
  d.write("wood.mdl", R"(mdl 1.6;
// "export material Wood" in a comment does not count
export material Wood(*) = /* base */ OmniPBR(
    diffuse_color_constant: color(0.2, 0.3, 0.4),
    diffuse_texture: texture_2d("tex/wood.png" /* srgb */, ::tex::gamma_srgb),
    "url": "http://a//b"
);
export material WoodDark() = OmniPBR(diffuse_color_constant: color(0.9, 0.9, 0.9));
export material Hot() = OmniPBR(diffuse_color_constant: color(1.5, -1, 0.5));
export material Nan() = OmniPBR(diffuse_color_constant: color(nan, 0.5, 0.5));
)");
  kavel_log::testing::ExpectLog missing(kavel_log::Level::Warn, "usd2kvx_rs::material",
                                        "Missing local USD texture asset gone.png");
  auto r = convert(d, R"(
def Material "Wood" { token outputs:mdl:surface.connect = </Wood/S>
    def Shader "S" { uniform asset info:mdl:sourceAsset = @./wood.mdl@
        uniform token info:mdl:sourceAsset:subIdentifier = "Wood" } }
def Material "Hot" { token outputs:mdl:surface.connect = </Hot/S>
    def Shader "S" { uniform asset info:mdl:sourceAsset = @./wood.mdl@
        uniform token info:mdl:sourceAsset:subIdentifier = "Hot" } }
def Material "Nan" { token outputs:mdl:surface.connect = </Nan/S>
    def Shader "S" { uniform asset info:mdl:sourceAsset = @./wood.mdl@
        uniform token info:mdl:sourceAsset:subIdentifier = "Nan" } }
def Material "Bright" { token outputs:surface.connect = </Bright/S>
    def Shader "S" { uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor = (1.2, -0.5, 0.3)
        asset inputs:diffuse_texture = @gone.png@ } }
def Material "Bare" {}
def Cube "c" (prepend apiSchemas = ["MaterialBindingAPI"]) { rel material:binding = </Wood> }
)");
  ASSERT_TRUE(r) << r.error();
  const auto& mats = r->world.assets.materials;
  ASSERT_EQ(mats.size(), 4u);
  const bsd::Material& wood = mats.at(".#/Wood");
  EXPECT_EQ(wood.color.rgba, (std::array<float, 4>{0.2f, 0.3f, 0.4f, 1}));
  const std::string tex = std::filesystem::canonical(d.path("tex/wood.png")).string();
  EXPECT_EQ(wood.texture_name, tex);
  EXPECT_EQ(std::get<bsd::TextureSource::File>(r->world.assets.textures.at(tex).source.value).value,
            tex);
  // Out-of-range MDL colours are clamped like preview colours.
  EXPECT_EQ(mats.at(".#/Hot").color.rgba, (std::array<float, 4>{1, 0, 0.5f, 1}));
  // A NaN component drops the MDL colour: the default grey stays.
  EXPECT_EQ(mats.at(".#/Nan").color.rgba, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(mats.at(".#/Bright").color.rgba, (std::array<float, 4>{1, 0, 0.3f, 1}));
  EXPECT_FALSE(mats.at(".#/Bright").texture_name);
  EXPECT_EQ(find_geom(r->world, "/c")->visual.material, ".#/Wood");
}

TEST(UsdMaterial, MdlScannerFindsTheCallAndItsArguments) {
  EXPECT_EQ(usd2kvx::strip_usd_mdl_comments("a // x\nb \"//keep\" /* y */c /* open"),
            "a \nb \"//keep\"  c  ");
  struct Row {
    const char* text;
    std::optional<std::pair<bool, std::string>> call;
  };
  const Row rows[] = {
      {" helper(1) + OmniPBR(a: f(1), b: 2)", std::pair(false, "a: f(1), b: 2")},
      {" OmniGlass (glass_color: color(1,1,1))", std::pair(true, "glass_color: color(1,1,1)")},
      {"(OmniPBR(a: 1))", std::nullopt},
      {" OmniPBR(a: \")\"", std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(usd2kvx::find_usd_mdl_material_call(row.text, 0), row.call) << row.text;
}

}  // namespace
