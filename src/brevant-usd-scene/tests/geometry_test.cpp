#include <gtest/gtest.h>

#include "brevant-usd-scene/geometry.h"
#include "fixture.h"

using namespace brevant_usd_scene;
using usd_scene_test::Files;
using usd_scene_test::open_text;

TEST(UsdGeometry, ShapesDefaultsAxesAndVisibility) {
  Files f;
  auto s = open_text(f, R"(def Cube "C" { int size = 3 }
def Cube "CS" { string size = "x" }
def Capsule "Cap" { double radius = 0.25 }
def Cylinder "Cyl" { token axis = "y" }
def Cylinder "CylX" { string axis = "X" }
def Plane "Pl" { double width = -1 }
def cube "Lower" {}
def Cone "Cone" {}
def Xform "Hidden" { token visibility = "invisible"
    def Sphere "S" { token visibility = "inherited" } }
def Sphere "Guide" { token purpose = "guide" }
def Xform "GuideParent" { token purpose = "guide"
    def Sphere "S" {}
    def Sphere "D" { token purpose = "default" } }
def Sphere "Proxy" { token purpose = "proxy" }
)");
  UsdUnsupportedList notes;
  auto g = [&](const char* p) { return read_usd_geometry(s, p, notes); };
  EXPECT_EQ((*g("/C"))->shape.size, 3.0);
  EXPECT_EQ((*g("/CS"))->shape.size, 2.0);
  auto cap = (*g("/Cap"))->shape;
  EXPECT_EQ(cap.radius, 0.25);
  EXPECT_EQ(cap.height, 1.0);
  EXPECT_EQ(cap.axis, UsdGeomAxis::Z);
  EXPECT_EQ(g("/Cyl").error().text(), "invalid UsdGeom axis y on /Cyl; expected X, Y, or Z");
  EXPECT_EQ((*g("/CylX"))->shape.axis, UsdGeomAxis::X);
  EXPECT_EQ((*g("/Pl"))->shape.width, -1.0);
  EXPECT_FALSE(*g("/Lower"));
  EXPECT_FALSE(*g("/Cone"));
  struct Vis {
    const char* path;
    bool visible;
  } vis[] = {{"/Hidden/S", false},     {"/Guide", false}, {"/GuideParent/S", false},
             {"/GuideParent/D", true}, {"/Proxy", true},  {"/C", true}};
  for (auto& v : vis) EXPECT_EQ((*g(v.path))->visible, v.visible) << v.path;
  EXPECT_FALSE((*g("/C"))->collider);
  EXPECT_TRUE(notes.empty());
}

TEST(UsdMesh, TopologyPrimvarsAndSubsets) {
  Files f;
  auto s = open_text(f, R"(def Mesh "M" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    int[] faceVertexCounts = [3, 3]
    int[] faceVertexIndices = [0, 1, 2, 0, 2, 3]
    texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (interpolation = "faceVarying")
    int[] primvars:st:indices = [0, 1, 1, 3, 2]
    def GeomSubset "Kept" { uniform token familyName = "materialBind"
        int[] indices = [2, 0, 2] }
    def GeomSubset "Points" { uniform token familyName = "materialBind"
        uniform token elementType = "point" }
    def GeomSubset "NoFamily" {}
    def Mesh "Other" {}
}
def Mesh "D" { point3d[] points = [(0, 0, 0)]
    texCoord2d[] primvars:st = [(0, 0)] }
)");
  auto read = read_usd_mesh(s, usd_prim_handle(s, "/M"));
  ASSERT_TRUE(read);
  const auto& m = read->first.mesh;
  ASSERT_TRUE(m.points);
  EXPECT_EQ(m.points->size(), 4u);
  EXPECT_EQ(*m.face_vertex_indices, (std::vector<std::int64_t>{0, 1, 2, 0, 2, 3}));
  ASSERT_TRUE(m.st);
  EXPECT_EQ(m.st->size(), 5u);
  EXPECT_EQ((*m.st)[3], (std::array<float, 2>{0, 1}));
  ASSERT_EQ(m.material_subsets.size(), 1u);
  EXPECT_EQ(m.material_subsets[0].face_indices, (std::vector<std::uint64_t>{2, 0, 2}));
  auto pv = **read_usd_primvar(s, usd_prim_handle(s, "/M"), "primvars:st");
  EXPECT_EQ(pv.name, "st");
  EXPECT_EQ(pv.interpolation, "faceVarying");
  auto d = (*read_usd_mesh(s, usd_prim_handle(s, "/D"))).first.mesh;
  EXPECT_FALSE(d.points);
  EXPECT_FALSE(d.st);
}

TEST(UsdMesh, PrimvarErrors) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"int[] primvars:st:indices = [0, -1]", "primvar index -1 for primvars:st is negative"},
      {"int[] primvars:st:indices = [4]",
       "primvar index 4 for primvars:st is out of bounds for 4 values"},
      {"int64[] primvars:st:indices = [2147483648]",
       "primvar index 2147483648 for primvars:st:indices is out of i32 range"},
      {"uint[] primvars:st:indices = [1]",
       "expected int[] indices for primvars:st:indices, got uint[] [1]"},
      {"int[] primvars:st:indices = []\n float primvars:x = 1\n int[] primvars:x:indices = [0]",
       ""},
  };
  for (auto& c : cases) {
    Files f;
    auto s = open_text(f, std::string("def Mesh \"M\" {\n texCoord2f[] primvars:st = [(0, 0), "
                                      "(1, 0), (1, 1), (0, 1)]\n ") +
                              c.body + "\n}\n");
    auto m = read_usd_mesh(s, usd_prim_handle(s, "/M"));
    if (!*c.error) {
      ASSERT_TRUE(m);
      EXPECT_TRUE(m->first.mesh.st->empty());
      EXPECT_EQ(read_usd_primvar(s, usd_prim_handle(s, "/M"), "x").error().text(),
                "cannot flatten indexed primvar primvars:x value Float(1.0)");
      continue;
    }
    ASSERT_FALSE(m) << c.error;
    EXPECT_EQ(m.error().text(), c.error);
  }
  Files f;
  auto s = open_text(f,
                     "def Mesh \"M\" {\n texCoord2f[] primvars:st = [(0, 0)] (elementSize = 0)\n"
                     " float primvars:w = 1 (elementSize = 2.0)\n"
                     " def GeomSubset \"G\" { uniform token familyName = \"materialBind\"\n"
                     " int[] indices = [-3] }\n}\n");
  auto h = usd_prim_handle(s, "/M");
  EXPECT_EQ(read_usd_primvar(s, h, "st").error().text(),
            "primvar elementSize must be positive, got 0");
  EXPECT_EQ(read_usd_primvar(s, h, "w").error().text(),
            "expected integer primvar elementSize, got double 2");
  EXPECT_EQ(read_usd_material_subsets(s, h).error().text(),
            "negative GeomSubset face index -3 on /M/G");
}

TEST(UsdMaterialBinding, ResolutionTable) {
  Files f;
  auto s = open_text(f, R"(def Scope "Looks" { def Material "A" {}
 def Material "B" {}
 def Material "C" {}
 def Material "D" {}
 def Material "M" {} }
def Xform "Two" { rel material:binding = [</Looks/A>, </Looks/B>] }
def Xform "Inherit" { rel material:binding = </Looks/B>
    def Sphere "Child" {} }
def Xform "Strong" { rel material:binding = </Looks/B> (bindMaterialAs = "strongerThanDescendants")
    def Sphere "Child" { rel material:binding = </Looks/A> } }
def Xform "Weak" { rel material:binding = </Looks/B> (bindMaterialAs = "StrongerThanDescendants")
    def Sphere "Child" { rel material:binding = </Looks/A> } }
def Xform "Grand" { rel material:binding = </Looks/D> (bindMaterialAs = "strongerThanDescendants")
    def Xform "Parent" { rel material:binding = </Looks/C> (bindMaterialAs = "strongerThanDescendants")
        def Sphere "Child" { rel material:binding = </Looks/A> } } }
def Xform "Coll" (
    prepend apiSchemas = ["CollectionAPI:set"]
)
{
    rel collection:set:includes = </Coll/Child>
    rel material:binding:collection:set = [</Coll.collection:set>, </Looks/M>]
    rel material:binding:collection:bad = [</Coll.collection:set>]
    rel material:binding = </Looks/B> (bindMaterialAs = "strongerThanDescendants")
    def Sphere "Child" {}
    def Sphere "Out" {}
}
def Sphere "PhysOnly" { rel material:binding:physics = </Looks/C> }
def Sphere "None" {}
def Xform "PhysColl" {
    rel collection:c:includes = </PhysColl>
    rel material:binding:collection:physics:c = [</PhysColl.collection:c>, </Looks/M>]
    rel material:binding:collection:a:b:c = [</PhysColl.collection:c>, </Looks/D>]
    def Sphere "Child" {}
}
)");
  struct Case {
    const char* prim;
    std::optional<std::string> material, physics;
  } cases[] = {
      {"/Two", "/Looks/A", "/Looks/A"},
      {"/Inherit/Child", "/Looks/B", "/Looks/B"},
      {"/Strong/Child", "/Looks/B", "/Looks/B"},
      {"/Weak/Child", "/Looks/A", "/Looks/A"},
      {"/Grand/Parent/Child", "/Looks/D", "/Looks/D"},
      {"/Coll/Child", "/Looks/M", "/Looks/M"},
      {"/Coll/Out", "/Looks/B", "/Looks/B"},
      {"/PhysOnly", std::nullopt, "/Looks/C"},
      {"/PhysColl/Child", "/Looks/D", "/Looks/M"},
  };
  for (auto& c : cases) {
    auto b = read_usd_material_binding(s, c.prim);
    ASSERT_TRUE(b && *b) << c.prim;
    EXPECT_EQ((*b)->material, c.material) << c.prim;
    EXPECT_EQ((*b)->physics_material, c.physics) << c.prim;
  }
  EXPECT_FALSE(*read_usd_material_binding(s, "/None"));
}

TEST(UsdMaterial, SurfaceShaderSearchAndAssets) {
  Files f;
  f.write("assets/look.usda", R"(#usda 1.0
(
    defaultPrim = "Look"
)
def Material "Look" {
    def Shader "S" { asset inputs:diffuse_texture = @textures/wood.png@ }
}
)");
  auto s = open_text(f, R"(def Material "Both" (prepend apiSchemas = ["PhysicsMaterialAPI"]) {
    token outputs:surface.connect = </Both/First.outputs:surface>
    token outputs:mdl:surface.connect = </Both/Second.outputs:out>
    def Shader "Second" {}
    def Shader "First" { color3f inputs:diffuseColor = (0.8, 0.2, 0.2) }
}
def Material "MdlOnly" {
    token outputs:mdl:surface.connect = </MdlOnly/Second.outputs:out>
    def Shader "First" {}
    def Shader "Second" { token info:id = "mdl" }
}
def Material "Children" { def Scope "X" {}
    def Shader "A" {}
    def Shader "B" {} }
def Material "BadTex" { def Shader "S" { string inputs:diffuse_texture = "t.png" } }
def Material "Ref" (references = @assets/look.usda@) {}
)");
  UsdUnsupportedList notes;
  auto read = [&](const char* p) { return read_usd_mdl_surface(s, usd_prim_handle(s, p), notes); };
  auto both = *read("/Both");
  EXPECT_EQ(both.surface_shader->shader_path, "/Both/First");
  EXPECT_EQ(both.surface_shader->diffuse_color, (std::array<double, 3>{0.8f, 0.2f, 0.2f}));
  EXPECT_TRUE(both.physics_material);
  EXPECT_EQ(read("/MdlOnly")->surface_shader->shader_id, "mdl");
  EXPECT_EQ(read("/Children")->surface_shader->shader_path, "/Children/A");
  EXPECT_EQ(read("/BadTex").error().text(),
            "expected asset attribute /BadTex/S.inputs:diffuse_texture, got string \"t.png\"");
  auto tex = *read("/Ref")->surface_shader->diffuse_texture;
  EXPECT_EQ(tex.authored_path, "textures/wood.png");
  EXPECT_EQ(tex.resolved_path, (f.dir() / "textures/wood.png").string());
  EXPECT_EQ(tex.stored_resolved_path, (f.dir() / "assets/textures/wood.png").string());
}
