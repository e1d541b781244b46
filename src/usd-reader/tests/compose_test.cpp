#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "usd-reader/stage.h"

using namespace usd_reader;
namespace fs = std::filesystem;

namespace {

// A fresh directory of hand-written layers per test.
class Files {
 public:
  Files() {
    dir_ = fs::temp_directory_path() /
           ("usd-compose-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Files() { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return fs::canonical(p).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
  static inline int counter_ = 0;
};

const char* kRobot = R"(#usda 1.0
(
    defaultPrim = "Robot"
)
def Xform "Robot"
{
    def Xform "base" (prepend apiSchemas = ["PhysicsRigidBodyAPI"])
    {
        asset tex = @textures/wood.png@
    }
    def PhysicsRevoluteJoint "joint"
    {
        rel physics:body0 = </Robot/base>
        rel physics:body1 = <../base>
    }
}
def "Elsewhere" { }
)";

std::shared_ptr<Stage> open_ok(const std::string& path) {
  auto s = Stage::open(path);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error());
  return s ? *s : nullptr;
}

std::string value_of(const Stage& s, const std::string& prop) {
  auto v = s.attribute_default(prop);
  return v ? v->value.debug() : "absent";
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(Compose, SublayerPrimAppearsAndTheRootOpinionWins) {
  Files f;
  f.write("sub.usda",
          "#usda 1.0\n(\n upAxis = \"Z\"\n)\ndef \"A\" { int x = 1\n int y = 2 }\ndef \"B\" {}\n");
  auto root = f.write("root.usda",
                      "#usda 1.0\n(\n subLayers = [@./sub.usda@]\n)\nover \"A\" { int x = 5 }\n");
  auto s = open_ok(root);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->errors().empty());
  EXPECT_EQ(s->traverse(), (std::vector<std::string>{"/A", "/B"}));
  EXPECT_EQ(value_of(*s, "/A.x"), "int 5");
  EXPECT_EQ(value_of(*s, "/A.y"), "int 2");
  EXPECT_EQ(s->stage_metadata("upAxis")->debug(), "token \"Z\"");
}

TEST(Compose, RobotLayerReferencedEveryWayListsItsPrimsWithMappedTargets) {
  struct Case {
    const char* name;
    const char* world;  // the arc on /World/robot
    bool internal;
  } cases[] = {
      {"defaultPrim", "references = @./robot.usda@", false},
      {"prim path", "references = @./robot.usda@</Robot>", false},
      {"payload", "payload = @./robot.usda@", false},
      {"internal", "references = </Robot>", true},
  };
  for (auto& c : cases) {
    Files f;
    f.write("robot.usda", kRobot);
    std::string text = "#usda 1.0\ndef Xform \"World\" {\n def Xform \"robot\" (\n  " +
                       std::string(c.world) + "\n ) {}\n}\n";
    if (c.internal) {
      // the robot lives in the same file, as a class nobody traverses
      std::string robot = kRobot;
      robot = robot.substr(robot.find("def Xform \"Robot\""));
      robot.replace(0, 3, "class");
      text += robot;
    }
    auto s = open_ok(f.write("scene.usda", text));
    ASSERT_TRUE(s) << c.name;
    EXPECT_TRUE(s->errors().empty()) << c.name;
    auto prims = s->traverse();
    EXPECT_TRUE(contains(prims, "/World/robot/base")) << c.name;
    EXPECT_EQ(s->targets("/World/robot/joint.physics:body0"),
              std::vector<std::string>{"/World/robot/base"})
        << c.name;
    EXPECT_EQ(s->targets("/World/robot/joint.physics:body1"),
              std::vector<std::string>{"/World/robot/base"})
        << c.name;
    EXPECT_EQ(s->api_schemas("/World/robot/base"), std::vector<std::string>{"PhysicsRigidBodyAPI"});
    EXPECT_EQ(s->type_name("/World/robot/joint"), "PhysicsRevoluteJoint");
  }
}

TEST(Compose, TextureOfAReferencedLayerResolvesBesideIt) {
  Files f;
  auto robot = f.write("assets/robot.usda", kRobot);
  auto s = open_ok(
      f.write("scene.usda", "#usda 1.0\ndef \"World\" (references = @assets/robot.usda@) {}\n"));
  ASSERT_TRUE(s);
  auto v = s->attribute_default("/World/base.tex");
  ASSERT_TRUE(v);
  EXPECT_EQ(s->resolve_asset(v->value.texts()[0], v->layer),
            (fs::path(robot).parent_path() / "textures/wood.png").string());
  EXPECT_EQ(s->resolve_asset(v->value.texts()[0], nullptr),
            (fs::path(s->root_path()).parent_path() / "textures/wood.png").string());
}

TEST(Compose, VariantSelectionSwitchesAppliedSchemasNestedToo) {
  const char* body = R"(
def Xform "Body" (
    variants = { string physics = "%s" }
    prepend variantSets = "physics"
)
{
    variantSet "physics" = {
        "on" (
            prepend apiSchemas = ["PhysicsRigidBodyAPI"]
            variants = { string mass = "heavy" }
            prepend variantSets = "mass"
        ) {
            variantSet "mass" = {
                "heavy" { float physics:mass = 10 }
                "light" { float physics:mass = 1 }
            }
        }
        "off" { }
    }
}
)";
  for (std::string sel : {"on", "off"}) {
    Files f;
    char buf[2048];
    std::snprintf(buf, sizeof buf, body, sel.c_str());
    auto s = open_ok(f.write("v.usda", std::string("#usda 1.0\n") + buf));
    ASSERT_TRUE(s);
    bool on = sel == "on";
    EXPECT_EQ(s->api_schemas("/Body").size(), on ? 1u : 0u) << sel;
    EXPECT_EQ(value_of(*s, "/Body.physics:mass"), on ? "float 10" : "absent") << sel;
  }
  // a stronger layer's selection wins over the referenced layer's own
  Files f;
  char buf[2048];
  std::snprintf(buf, sizeof buf, body, "on");
  f.write("body.usda", std::string("#usda 1.0\n(\n defaultPrim = \"Body\"\n)\n") + buf);
  auto s = open_ok(f.write("scene.usda",
                           "#usda 1.0\ndef \"B\" (\n references = @body.usda@\n variants = { "
                           "string physics = \"off\" }\n) {}\n"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->api_schemas("/B").empty());
}

TEST(Compose, LocalBeatsInheritedAndReferencedBeatsSpecialized) {
  Files f;
  f.write("ref.usda", "#usda 1.0\n(\n defaultPrim = \"R\"\n)\ndef \"R\" { int s = 2 }\n");
  auto s = open_ok(f.write("scene.usda", R"(#usda 1.0
class "_cls" { int a = 1
 int b = 1 }
class "_spec" { int s = 3
 int t = 3 }
def "P" (
    inherits = </_cls>
    specializes = </_spec>
    references = @ref.usda@
)
{
    int a = 0
}
)"));
  ASSERT_TRUE(s);
  EXPECT_EQ(value_of(*s, "/P.a"), "int 0");
  EXPECT_EQ(value_of(*s, "/P.b"), "int 1");
  EXPECT_EQ(value_of(*s, "/P.s"), "int 2");
  EXPECT_EQ(value_of(*s, "/P.t"), "int 3");
  EXPECT_EQ(s->traverse(), std::vector<std::string>{"/P"});
}

TEST(Compose, EachProblemOpensWithOneDiagnostic) {
  struct Case {
    const char* kind;
    std::map<std::string, std::string> files;  // "scene.usda" is opened
    const char* detail_part;
  } cases[] = {
      {"UnresolvedSublayer",
       {{"scene.usda", "#usda 1.0\n(\n subLayers = [@missing.usda@]\n)\ndef \"A\" {}\n"}},
       "asset_path: missing.usda"},
      {"UnresolvedLayer",
       {{"scene.usda", "#usda 1.0\ndef \"A\" (references = @missing.usda@) {}\n"}},
       "arc: reference"},
      {"UnresolvedPrimPath",
       {{"scene.usda", "#usda 1.0\ndef \"A\" (references = @r.usda@</Nope>) {}\n"},
        {"r.usda", "#usda 1.0\ndef \"R\" {}\n"}},
       "prim_path: /Nope"},
      {"MissingDefaultPrim",
       {{"scene.usda", "#usda 1.0\ndef \"A\" (references = @r.usda@) {}\n"},
        {"r.usda", "#usda 1.0\ndef \"R\" {}\n"}},
       "arc: reference"},
      {"ArcCycle",
       {{"scene.usda",
         "#usda 1.0\n(\n defaultPrim = \"A\"\n)\ndef \"A\" (references = @b.usda@) {}\n"},
        {"b.usda",
         "#usda 1.0\n(\n defaultPrim = \"B\"\n)\ndef \"B\" (references = @scene.usda@) {}\n"}},
       "hops: "},
      {"MalformedLayer",
       {{"scene.usda", "#usda 1.0\ndef \"A\" (references = @bad.usda@) {}\n"},
        {"bad.usda", "#usda 1.0\ndef \"B\" {\n  int x = 1.5\n}\n"}},
       "bad.usda:3:11: invalid int value 1.5"},
  };
  for (auto& c : cases) {
    Files f;
    std::string scene;
    for (auto& [name, text] : c.files) {
      auto p = f.write(name, text);
      if (name == "scene.usda") scene = p;
    }
    auto s = open_ok(scene);
    ASSERT_TRUE(s) << c.kind;
    ASSERT_EQ(s->errors().size(), 1u) << c.kind;
    const auto& e = s->errors()[0];
    EXPECT_EQ(error_kind_name(e.kind), c.kind);
    EXPECT_FALSE(e.message.empty());
    EXPECT_NE(e.detail().find(c.detail_part), std::string::npos) << e.detail();
    EXPECT_TRUE(e.detail().starts_with(c.kind));
  }
}

TEST(Compose, TenLevelsOfTenReferencesFailInsteadOfExploding) {
  Files f;
  for (int level = 0; level < 10; ++level) {
    std::string text = "#usda 1.0\n(\n defaultPrim = \"L\"\n)\ndef \"L\" {\n";
    for (int i = 0; i < 10; ++i) {
      text += " def \"c" + std::to_string(i) + "\"";
      if (level < 9) text += " (references = @l" + std::to_string(level + 1) + ".usda@)";
      text += " {}\n";
    }
    text += "}\n";
    f.write("l" + std::to_string(level) + ".usda", text);
  }
  auto s = Stage::open(fs::canonical(f.path("l0.usda")).string());
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().starts_with("composition of ")) << s.error();
  EXPECT_NE(s.error().find("exceeds 1000000 prims at /L/"), std::string::npos) << s.error();
}

TEST(Compose, ListOpsComposeAcrossLayersAndChildOrderFollowsReorder) {
  Files f;
  f.write("sub.usda", R"(#usda 1.0
def "A" (prepend apiSchemas = ["X", "Y"]) { def "c1" {}
 def "c2" {} }
)");
  auto s = open_ok(f.write("root.usda", R"(#usda 1.0
(
    subLayers = [@sub.usda@]
)
over "A" (
    delete apiSchemas = ["X"]
    append apiSchemas = ["Z"]
)
{
    reorder nameChildren = ["c2", "c1"]
    def "c0" {}
}
)"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->api_schemas("/A"), (std::vector<std::string>{"Y", "Z"}));
  EXPECT_EQ(s->children("/A"), (std::vector<std::string>{"c2", "c0", "c1"}));
}

TEST(Compose, InactiveAndUndefinedPrimsAreNotTraversedButInstancesAre) {
  Files f;
  auto s = open_ok(f.write("s.usda", R"(#usda 1.0
def "A" (active = false) { def "B" {} }
over "O" { def "P" {} }
def "I" (instanceable = true) { def "Mesh" {} }
)"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->traverse(), (std::vector<std::string>{"/I", "/I/Mesh"}));
}

TEST(Compose, TargetsOutsideTheArcRootAndMixedPropertyKindsAreReported) {
  Files f;
  f.write("robot.usda", R"(#usda 1.0
(
    defaultPrim = "Robot"
)
def "Robot" {
    rel outside = [</Elsewhere>, </Robot/in>]
    int mixed = 1
    def "in" {}
}
def "Elsewhere" {}
)");
  auto s = open_ok(f.write(
      "scene.usda", "#usda 1.0\ndef \"R\" (references = @robot.usda@) {\n rel mixed = </R>\n}\n"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->errors().empty());
  EXPECT_EQ(s->targets("/R.outside"), std::vector<std::string>{"/R/in"});
  EXPECT_TRUE(s->is_relationship("/R.mixed"));
  ASSERT_EQ(s->errors().size(), 2u);
  EXPECT_EQ(error_kind_name(s->errors()[0].kind), "InvalidExternalTargetPath");
  EXPECT_NE(s->errors()[0].detail().find("target: /Elsewhere"), std::string::npos);
  EXPECT_EQ(error_kind_name(s->errors()[1].kind), "InconsistentPropertyType");
}
