#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "usd-reader/layer.h"
#include "usd-reader/path.h"

using namespace usd_reader;

namespace {

std::shared_ptr<Layer> parse_ok(const std::string& text) {
  auto r = parse_usda(text, "t.usda");
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : std::make_shared<Layer>();
}

std::string debug_of(const Layer& l, const std::string& prop) {
  std::string prim = prim_part(prop);
  const PrimSpec* p = l.find(prim);
  if (!p) return "no prim";
  auto it = p->props.find(prop.substr(prim.size() + 1));
  if (it == p->props.end()) return "no property";
  return it->second.default_value.debug();
}

}  // namespace

TEST(Usda, ValuesOfEveryFormReadWithTheirDebugText) {
  auto l = parse_ok(R"(#usda 1.0
(
    defaultPrim = "World"
    metersPerUnit = 0.01
    upAxis = "Z"
)
def Xform "World" (
    prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsDriveAPI:angular"]
    kind = "component"
)
{
    int a = 1
    uint64 big = 18446744073709551615
    float f = 0.1
    half h = 0.5
    double3 v = (1, 2.5, -3)
    half3 hv = (1, 2, 3)
    quatf q = (1, 0, 0, 0)
    matrix4d m = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (1, 2, 3, 1))
    token t = "Y"
    string s = "a \"b\""
    asset tex = @./tex.png@
    int64[] ia = [1, -2, 3]
    texCoord2f[] st = [(0, 0), (1, 0)]
    uniform token[] xformOpOrder = ["xformOp:translate"]
    float3 xformOp:translate.timeSamples = { 0: (1, 2, 3), 1: (2, 3, 4) }
    double blocked = None
    rel physics:body0 = </World/base>
    color3f[] primvars:displayColor = [(1, 0, 0)] (
        interpolation = "constant"
    )
    custom dictionary d = { int x = 1 }
    float spl.spline = { linear }
}
)");
  struct Case {
    const char* prop;
    const char* debug;
  } cases[] = {
      {"/World.a", "int 1"},
      {"/World.big", "uint64 18446744073709551615"},
      {"/World.f", "float 0.1"},
      {"/World.h", "half 0.5"},
      {"/World.v", "double3 (1, 2.5, -3)"},
      {"/World.hv", "half3 (1, 2, 3)"},
      {"/World.q", "quatf (1, 0, 0, 0)"},
      {"/World.m", "matrix4d ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (1, 2, 3, 1))"},
      {"/World.t", "token \"Y\""},
      {"/World.s", "string \"a \\\"b\\\"\""},
      {"/World.tex", "asset @./tex.png@"},
      {"/World.ia", "int64[] [1, -2, 3]"},
      {"/World.st", "texCoord2f[] [(0, 0), (1, 0)]"},
      {"/World.xformOpOrder", "token[] [\"xformOp:translate\"]"},
      {"/World.xformOp:translate", "empty"},
      {"/World.blocked", "None"},
      {"/World.d", "dictionary {int \"x\" = 1}"},
  };
  for (auto& c : cases) EXPECT_EQ(debug_of(*l, c.prop), c.debug) << c.prop;
  const PrimSpec* w = l->find("/World");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->props.at("xformOp:translate").has_time_samples);
  EXPECT_EQ(w->props.at("physics:body0").targets.explicit_items,
            std::vector<std::string>{"/World/base"});
  EXPECT_EQ(l->default_prim(), "World");
  EXPECT_EQ(dict_find(w->metadata, "apiSchemas")->list_op().prepended.size(), 2u);
  EXPECT_EQ(dict_find(w->props.at("primvars:displayColor").metadata, "interpolation")->debug(),
            "token \"constant\"");
  // float 0.1 widens as the float it is
  EXPECT_EQ(w->props.at("f").default_value.reals()[0], 0.10000000149011612);
}

// Array numbers take a short path when their digits and exponent are small;
// every number reads exactly as the general conversion reads it.
TEST(Usda, ArrayNumbersReadAsTheirCorrectlyRoundedValues) {
  const std::vector<std::string> texts = {"0",
                                          "-0",
                                          "0.1",
                                          "-0.1",
                                          "1.5e3",
                                          "2E-2",
                                          "123.125",
                                          ".5",
                                          "-.25",
                                          "5.",
                                          "16777216",
                                          "16777217",
                                          "0.30000000000000004",
                                          "1e22",
                                          "1e23",
                                          "1e-22",
                                          "3.4028235e38",
                                          "1.17549435e-38",
                                          "9007199254740993",
                                          "123456789.123456789",
                                          "0.000001",
                                          "7e-10",
                                          "1e10",
                                          "1e11"};
  std::string list;
  for (const auto& t : texts) list += (list.empty() ? "" : ", ") + t;
  auto l = parse_usda(
      "#usda 1.0\ndef \"P\" {\n float[] f = [" + list + "]\n double[] d = [" + list + "]\n}\n",
      "n.usda");
  ASSERT_TRUE(l) << l.error();
  const auto& props = (*l)->find("/P")->props;
  const auto& f = props.at("f").default_value.reals();
  const auto& d = props.at("d").default_value.reals();
  ASSERT_EQ(f.size(), texts.size());
  ASSERT_EQ(d.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    float fv;
    double dv;
    std::from_chars(t.data(), t.data() + t.size(), fv);
    std::from_chars(t.data(), t.data() + t.size(), dv);
    EXPECT_EQ(f[i], static_cast<double>(fv)) << t;
    EXPECT_EQ(d[i], dv) << t;
    EXPECT_EQ(std::signbit(f[i]), std::signbit(fv)) << t;
  }
  // a number running into a letter is still refused whole
  auto bad = parse_usda("#usda 1.0\ndef \"P\" {\n float[] f = [1, 2.5f]\n}\n", "n.usda");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "n.usda:3:18: invalid float value 2.5f");
}

// Found by fuzzing: a metadata list of a text and a number was taken for a
// list of texts, and the number's (missing) text read out of bounds. Mixed
// lists are empty token lists, like any other list of unlike items.
TEST(Usda, MixedMetadataListsAreEmptyTokenLists) {
  auto l = parse_usda(
      "#usda 1.0\ndef \"P\" (\n  foo = [\"a\", 1]\n  bar = [1, \"a\"]\n  baz = [1, 2.5]\n) {}\n",
      "m.usda");
  ASSERT_TRUE(l) << l.error();
  const Dictionary& meta = (*l)->find("/P")->metadata;
  EXPECT_EQ(dict_find(meta, "foo")->debug(), "token[] []");
  EXPECT_EQ(dict_find(meta, "bar")->debug(), "token[] []");
  EXPECT_EQ(dict_find(meta, "baz")->debug(), "double[] [1, 2.5]");
}

TEST(Usda, CrlfLinesAndCommentsAreAccepted) {
  auto l = parse_ok("#usda 1.0\r\n# comment\r\ndef \"A\" {\r\n  int x = 2 # trailing\r\n}\r\n");
  EXPECT_EQ(debug_of(*l, "/A.x"), "int 2");
}

TEST(Usda, MalformedTextFailsNamingFileLineAndColumn) {
  std::string deep = "#usda 1.0\n";
  for (int i = 0; i < 10000; ++i) deep += "def \"P\" {\n";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"#usda 1.0\ndef \"A\" {\n  int x = 1\n", "t.usda:4:1: unexpected end of file, expected '}'"},
      {"#usda 1.0\ndef \"A\" {\n  double x = 1.2.3\n}\n",
       "t.usda:3:14: invalid double value 1.2.3"},
      {"#usda 1.0\ndef \"A\" {\n  float7 x = 1\n}\n", "t.usda:3:3: unknown type 'float7'"},
      {"#usda 1.0\ndef \"A\" {\n  string s = \"\xff\"\n}\n", "t.usda:3:15: invalid UTF-8"},
      {"#usda 1.0\ndef \"A\" {\n  int x = 4294967296\n}\n",
       "t.usda:3:11: integer 4294967296 out of range for int"},
      {"#usda 1.0\ndef \"A\" {\n  float3 x = (1, 2)\n}\n",
       "t.usda:3:14: expected 3 components for float3"},
      {"#usda 1.0\ndef \"A\" {\n  string s = \"abc\n}\n", "t.usda:3:14: unterminated string"},
      {"#usda 1.0\ndef \"A\" {\n  int a = 1\n", "t.usda:4:1: unexpected end of file, expected '}'"},
      {"#usda 2.0\n", "t.usda:1:7: unsupported usda version 2.0"},
      {"hello", "t.usda:1:1: not a usda file: missing \"#usda 1.0\" header"},
      {"#usda 1.0\ndef \"A\" {}\ndef \"A\" {}\n", "t.usda:3:5: duplicate prim /A"},
      {"#usda 1.0\ndef \"1A\" {}\n", "t.usda:2:5: invalid prim name \"1A\""},
      {deep, "nesting deeper than 256 at t.usda:258"},
  };
  for (auto& c : cases) {
    auto r = parse_usda(c.text, "t.usda");
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Usda, VariantSetsLandUnderSelectionPaths) {
  auto l = parse_ok(R"(#usda 1.0
def "A" (
    variants = { string physics = "on" }
    prepend variantSets = "physics"
)
{
    variantSet "physics" = {
        "on" (prepend apiSchemas = ["PhysicsRigidBodyAPI"]) {
            def "C" { int x = 1 }
        }
        "off" { }
    }
}
)");
  ASSERT_TRUE(l->find("/A{physics=on}"));
  EXPECT_TRUE(l->find("/A{physics=on}C"));
  EXPECT_EQ(l->find("/A")->variant_selection[0].second, "on");
}

TEST(Path, HelpersHandleVariantsAndProperties) {
  EXPECT_EQ(parent_path("/A/B"), "/A");
  EXPECT_EQ(parent_path("/A"), "/");
  EXPECT_EQ(parent_path("/"), std::nullopt);
  EXPECT_EQ(parent_path("A"), std::nullopt);
  EXPECT_EQ(parent_path(""), std::nullopt);
  EXPECT_EQ(parent_path("/A}"), std::nullopt);
  EXPECT_EQ(parent_path("/A{v=x}B"), "/A{v=x}");
  EXPECT_EQ(strip_variants("/A{v=x}B.c"), "/A/B.c");
  EXPECT_EQ(replace_prefix("/Robot/base", "/Robot", "/World/robot"), "/World/robot/base");
  EXPECT_EQ(replace_prefix("/Robotic", "/Robot", "/W"), std::nullopt);
  EXPECT_EQ(make_absolute("../base", "/R/joint"), "/R/base");
  EXPECT_TRUE(is_valid_path("/A/B.physics:body0"));
  EXPECT_FALSE(is_valid_path("/A//B"));
  EXPECT_EQ(prim_part("/A/B.x"), "/A/B");
}
