#include <gtest/gtest.h>

#include "brevant-usd-scene/attr.h"
#include "brevant-usd-scene/scan.h"
#include "fixture.h"
#include "kavel-utils/text.h"

using namespace brevant_usd_scene;
using usd_scene_test::Files;
using usd_scene_test::open_text;

TEST(UsdSceneStage, RelativeAndAbsolutePathsOpenTheSameCanonicalFile) {
  Files f;
  auto p = f.write("a.usda", "#usda 1.0\ndef \"A\" { def \"B\" {} }\n");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(f.dir());
  auto rel = open_usd_scene_stage("./a.usda");
  std::filesystem::current_path(cwd);
  auto abs = open_usd_scene_stage(p);
  ASSERT_TRUE(rel && abs);
  EXPECT_EQ(rel->source_path, abs->source_path);
  EXPECT_EQ(abs->prim_paths, (std::vector<std::string>{"/A", "/A/B"}));
  EXPECT_TRUE(collect_usd_stage_items(*abs).empty());

  auto missing = open_usd_scene_stage((f.dir() / "nope.usda").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("No such file or directory"), std::string::npos);
}

TEST(UsdSceneStage, MissingSublayerOpensWithOneDiagnostic) {
  Files f;
  auto s = open_text(f, "(\n subLayers = [@missing.usda@]\n)\ndef \"A\" {}\n");
  auto d = collect_usd_stage_items(s);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, "UnresolvedSublayer");
  EXPECT_FALSE(d[0].message.empty());
  ASSERT_TRUE(d[0].detail);
  EXPECT_TRUE(d[0].detail->starts_with("UnresolvedSublayer"));
}

TEST(UsdAttr, TypedReadsFoldAcceptAndRangeCheck) {
  Files f;
  auto s = open_text(f, R"(def "P" {
    float f = 0.1
    half h = 0.5
    int i = -3
    uint64 big = 9223372036854775808
    uint64 max = 9223372036854775807
    bool b = true
    double d = 2
    token t = "tok"
    string str = "str"
    asset a = @x.png@
    quatf q = (0.5, 0.1, 0.2, 0.3)
    half3 h3 = (1, 2, 3)
    point3f p3 = (1, 2, 3)
    double ts.timeSamples = { 0: 1 }
    uint64[] ul = [1, 9223372036854775808]
    int[] il = [1, 2]
    point3f[] pts = [(1, 2, 3)]
})");
  auto h = [&](const char* n) { return usd_prim_attribute(usd_prim_handle(s, "/P"), n); };
  EXPECT_EQ(*read_usd_attr_double(h("f")), 0.10000000149011612);
  EXPECT_EQ(*read_usd_attr_double(h("h")), 0.5);
  EXPECT_EQ(*read_usd_attr_double(h("i")), -3.0);
  EXPECT_EQ(*read_usd_attr_double(h("b")), std::nullopt);
  EXPECT_EQ(*read_usd_attr_bool(h("d")), std::nullopt);
  EXPECT_EQ(read_usd_attr_int64(h("big")).error().text(),
            "integer attribute /P.big is out of i64 range: 9223372036854775808");
  EXPECT_EQ(*read_usd_attr_int64(h("max")), 9223372036854775807LL);
  EXPECT_EQ(*read_usd_attr_text(h("t")), "tok");
  EXPECT_EQ(*read_usd_attr_text(h("str")), "str");
  EXPECT_EQ(*read_usd_attr_text(h("a")), std::nullopt);
  auto q = *read_usd_attr_quat(h("q"));
  ASSERT_TRUE(q);
  EXPECT_EQ((*q)[0], 0.5);
  EXPECT_EQ((*q)[3], static_cast<double>(0.3f));
  EXPECT_EQ(*read_usd_attr_vec3(h("h3")), std::nullopt);
  EXPECT_EQ(*read_usd_attr_vec3(h("p3")), (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(*read_usd_attr_double(h("ts")), std::nullopt);
  EXPECT_FALSE(*usd_attr_has_value(h("ts")));
  EXPECT_TRUE(*usd_attr_has_value(h("a")));
  EXPECT_EQ(read_usd_attr_int64_list(h("ul")).error().text(),
            "integer attribute /P.ul is out of i64 range: 9223372036854775808");
  EXPECT_EQ(*read_usd_attr_int64_list(h("il")), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ((*read_usd_attr_vec3f_list(h("pts")))->size(), 1u);
  EXPECT_EQ((*read_usd_attr_value(h("h3")))->debug(), "Other(\"half3 (1, 2, 3)\")");
  EXPECT_EQ((*read_usd_attr_value(h("il")))->debug(), "IntVec([1, 2])");
}

TEST(UsdAttr, PropertyPathRefusalsAndSchemaTests) {
  Files f;
  auto s = open_text(f,
                     "def Xform \"P\" (prepend apiSchemas = [\"PhysicsDriveAPI:angular\"]) {}\n"
                     "def \"Q\" {}\n");
  UsdPrimHandle p = usd_prim_handle(s, "/P");
  EXPECT_EQ(usd_prim_attribute_checked(p, "").error().text(), "Property name cannot be empty");
  EXPECT_EQ(usd_prim_attribute_checked(p, ".").error().text(), "Property name cannot be '.'");
  EXPECT_EQ(usd_prim_attribute_checked(UsdPrimHandle{"/P.x", s.stage}, "y").error().text(),
            "Cannot append property to property path");
  EXPECT_TRUE(usd_prim_of_type(s, "/P", "Xform")->has_value());
  EXPECT_FALSE(usd_prim_of_type(s, "/P", "xform")->has_value());
  EXPECT_FALSE(usd_prim_with_any_api(s, "/P", {"PhysicsDriveAPI"})->has_value());
  EXPECT_TRUE(usd_prim_with_any_api(s, "/P", {"PhysicsDriveAPI:angular"})->has_value());
  EXPECT_FALSE(usd_prim_with_any_api(s, "/Q", {"PhysicsDriveAPI:angular"})->has_value());
}

TEST(UsdMetadata, StageMetadataReadsAndFails) {
  struct Case {
    const char* meta;
    const char* mpu;  // "none", a number, or the error
    const char* up;
    const char* default_prim;
  } cases[] = {
      {"metersPerUnit = 0.01\nupAxis = \"Z\"\ndefaultPrim = \"A\"", "0.01", "Z", "/A"},
      {"upAxis = \"z\"\ndefaultPrim = \"/A\"", "none", "z", "/A"},
      {"metersPerUnit = 1\nupAxis = 3\ndefaultPrim = \"\"",
       "expected numeric metersPerUnit stage metadata, got int 1", "Y", "none"},
      {"metersPerUnit = \"m\"", "expected numeric metersPerUnit stage metadata, got string \"m\"",
       "Y", "none"},
  };
  for (auto& c : cases) {
    Files f;
    auto s = open_text(f, std::string("(\n") + c.meta + "\n)\n");
    auto mpu = read_usd_meters_per_unit(s);
    std::string got = !mpu ? mpu.error().text() : *mpu ? std::to_string(**mpu) : "none";
    if (mpu && *mpu) got = kavel_utils::display_number(**mpu);
    EXPECT_EQ(got, c.mpu) << c.meta;
    EXPECT_EQ(*read_usd_up_axis(s), c.up) << c.meta;
    EXPECT_EQ(read_usd_default_prim(s).value_or("none"), c.default_prim) << c.meta;
    EXPECT_TRUE(read_usd_root_prim_names(s)->empty());
  }
}

// Path texts from the caller are not trusted: odd ones read as absent or fail.
TEST(UsdAttr, OddPathTextsNeitherCrashNorLoop) {
  Files f;
  auto s = open_text(f, "def Xform \"A\" {}\n");
  for (const char* p : {"", "A", "/A}", "/Nope", "/A.x", ".x", "/A{v=}"}) {
    EXPECT_TRUE(usd_prim_type_name(s, p).has_value()) << p;
    UsdUnsupportedList notes;
    EXPECT_TRUE(scan_usd_stage_prims(s, notes).has_value()) << p;
    (void)read_usd_attr_double(usd_prim_attribute(usd_prim_handle(s, p), "x"));
  }
}
