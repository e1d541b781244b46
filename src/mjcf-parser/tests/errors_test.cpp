// Failures: one message naming element, attribute and source tag, for the
// first failure of a document.

#include <gtest/gtest.h>

#include <string>

#include "mjcf-parser/mjcf.h"

namespace {

using mjcf_parser::read_mjcf_mujoco;

std::string failure(const std::string& body) {
  const auto r = read_mjcf_mujoco("<mujoco>" + body + "</mujoco>");
  if (r) return "read succeeded";
  return r.error().message();
}

struct Case {
  const char* doc;
  const char* message;
};

TEST(MjcfErrors, MessagesNameElementAttributeAndLine) {
  const Case cases[] = {
      {R"(<option __info="at line: 1" timestep=" 1,5 "/>)",
       R"(option@timestep: invalid type: string " 1,5 ", expected f64 at line: 1)"},
      {R"(<statistic __info="at line: 2" center="1 2"/>)",
       "statistic@center: invalid length 2, expected an array of length 3 at line: 2"},
      {R"(<statistic __info="at line: 2" center=""/>)",
       "statistic@center: invalid length 0, expected an array of length 3 at line: 2"},
      {R"(<worldbody __info="at line: 2"><geom __info="at line: 3" pos="1 2 3 4"/></worldbody>)",
       "geom@pos: expected array length 3, but found more elements at line: 3"},
      {R"(<worldbody><geom __info="at line: 3" pos="1 2 3 x"/></worldbody>)",
       R"(geom@pos: invalid type: string "x", expected f32 at line: 3)"},
      {R"(<worldbody><geom __info="at line: 3" size="1 y"/></worldbody>)",
       R"(geom@size: invalid type: string "y", expected f32 at line: 3)"},
      {R"(<compiler __info="at line: 1" angle="deg"/>)",
       "compiler@angle: unknown variant `deg`, expected `radian` or `degree` at line: 1"},
      {R"(<compiler __info="at line: 1" eulerseq="XYZ"/>)",
       "compiler@eulerseq: unknown variant `XYZ`, expected one of `zyx`, `zxy`, `yxz`, `yzx`, "
       "`xyz`, `xzy` at line: 1"},
      {R"(<worldbody><camera __info="at line: 5" resolution="640.5 480"/></worldbody>)",
       R"(camera@resolution: invalid type: string "640.5", expected usize at line: 5)"},
      {R"(<worldbody><body __info="at line: 2"><composite/></body></worldbody>)",
       "$value: unknown variant `composite`, expected one of `body`, `replicate`, `frame`, "
       "`geom`, `site`, `gsplat`, `light`, `camera`, `attach` at line: 2"},
      // An element of no accepted kind names its own line, not its parent's
      // nor that of the sibling read before it.
      {R"(<worldbody><frame __info="at line: 2"><geom __info="at line: 3"/><joint __info="at line: 4"/></frame></worldbody>)",
       "$value: unknown variant `joint`, expected one of `body`, `replicate`, `frame`, "
       "`geom`, `site`, `gsplat`, `light`, `camera`, `attach` at line: 4"},
      {R"(<worldbody><frame __info="at line: 2"><joint/></frame></worldbody>)",
       "$value: unknown variant `joint`, expected one of `body`, `replicate`, `frame`, "
       "`geom`, `site`, `gsplat`, `light`, `camera`, `attach` at line: 2"},
      {R"(<actuator>oops</actuator>)",
       "$value: unknown variant `$text`, expected one of `general`, `motor`, `position`, "
       "`velocity`, `adhesion`"},
      // The second element of a single field is at fault.
      {R"(<worldbody><body __info="at line: 2"><freejoint __info="at line: 3"/><geom __info="at line: 4"/><freejoint __info="at line: 5"/></body></worldbody>)",
       "body: duplicate field `freejoint` at line: 5"},
      {R"(<option __info="at line: 1"><flag __info="at line: 2"/><flag __info="at line: 3"/></option>)",
       "option: duplicate field `flag` at line: 3"},
      {R"(<worldbody><body><inertial __info="at line: 4" mass="1" diaginertia="1 1 1"/></body></worldbody>)",
       "inertial: missing field `@pos` at line: 4"},
      {R"(<extension/>)", "extension: missing field `plugin`"},
      {R"(<extension><plugin/></extension>)", "plugin: missing field `@plugin`"},
      {R"(<worldbody><body><inertial __info="at line: 4" pos="0 0 0" mass="&#133;"/></body></worldbody>)",
       R"(inertial@mass: invalid type: string "\u{85}", expected f32 at line: 4)"},
      {R"(<tendon><fixed __info="at line: 3"><joint __info="at line: 4" coef="1"/></fixed></tendon>)",
       "joint: missing field `@joint` at line: 4"},
      // A failure of the parent after its children names the parent.
      {R"(<worldbody><body><inertial __info="at line: 4" mass="1"><foo __info="at line: 5"/></inertial></body></worldbody>)",
       "inertial: missing field `@pos` at line: 4"},
      {R"(<worldbody __info="at line: 1"><geom __info="at line: 2" group="256"/><geom __info="at line: 3" group="x"/></worldbody>)",
       R"(geom@group: invalid type: string "256", expected u8 at line: 2)"},
      {R"(<worldbody><geom __info="at line: 2" group="-1"/></worldbody>)",
       R"(geom@group: invalid type: string "-1", expected u8 at line: 2)"},
      {R"(<asset><texture __info="at line: 2" type="3d"/></asset>)",
       "texture@type: unknown variant `3d`, expected one of `cube`, `2d`, `skybox`, `envhdr`, "
       "`envdiff`, `envspec`, `probe` at line: 2"},
      {R"(<sensor><contact __info="at line: 2" data="found force bogus"/></sensor>)",
       "contact@data: unknown variant `bogus`, expected one of `found`, `force`, `torque`, "
       "`dist`, `pos`, `normal`, `tangent` at line: 2"},
      {R"(<visual><global __info="at line: 2" orthographic="yes"/></visual>)",
       R"(global@orthographic: invalid type: string "yes", expected a boolean at line: 2)"},
      {R"(<visual><tonemapping/></visual>)", "tonemapping: missing field `@method`"},
      {R"(<worldbody><geom __info="at line: 2" name="a&bogus;b"/></worldbody>)",
       "geom@name: invalid escape `&bogus;` at line: 2"},
      {R"(<keyframe><key __info="at line: 2" time="1"/><key __info="at line: 3" time="t"/></keyframe>)",
       R"(key@time: invalid type: string "t", expected f32 at line: 3)"},
      {R"(<custom><numeric __info="at line: 2" name="n" size="+"/></custom>)",
       R"(numeric@size: invalid type: string "+", expected i32 at line: 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.doc), c.message) << c.doc;
}

TEST(MjcfErrors, MalformedXmlAndRootAttributes) {
  const auto bad = read_mjcf_mujoco("<mujoco><worldbody></mujoco>");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().path.empty());
  EXPECT_FALSE(bad.error().location);
  const auto latin1 = read_mjcf_mujoco("<mujoco model=\"caf\xe9\"/>");
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().message(),
            "document is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 18");

  const auto r = read_mjcf_mujoco(R"(<mujoco model="m" foo="1"/>)");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->ignored.size(), 1u);
  EXPECT_EQ(r->ignored[0], (mjcf_parser::IgnoredMjcfField{"@foo", std::nullopt}));
}

// A document nesting deeper than the reader allows fails like any other
// document instead of exhausting the stack.
TEST(MjcfErrors, DeepNestingFails) {
  auto nested = [](const std::string& open, const std::string& close, int n) {
    std::string s;
    s.reserve((open.size() + close.size()) * n);
    for (int i = 0; i < n; ++i) s += open;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  const struct {
    std::string doc;
  } docs[] = {
      {"<mujoco><worldbody>" + nested("<body>", "</body>", 100000) + "</worldbody></mujoco>"},
      {"<mujoco>" + nested(R"(<default class="c">)", "</default>", 10000) + "</mujoco>"},
      {"<mujoco>" + nested("<foo>", "</foo>", 5000) + "</mujoco>"},
      {"<mujoco><worldbody>" + nested("<frame>", "</frame>", 3000) + "</worldbody></mujoco>"},
  };
  for (const auto& d : docs) {
    const auto r = read_mjcf_mujoco(d.doc);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().error.find("element nesting deeper than 1000 levels"), std::string::npos)
        << r.error().message();
  }
  // 999 levels below the root still read.
  const auto ok = read_mjcf_mujoco("<mujoco><worldbody>" + nested("<body>", "</body>", 998) +
                                   "</worldbody></mujoco>");
  EXPECT_TRUE(ok) << ok.error().message();
}

}  // namespace

namespace {
// Items of every list are separated by white space of any kind, also where
// a character reference brings a tab or a line end past the attribute
// normalisation.
TEST(MjcfErrors, TabsAndLineEndsSeparateItems) {
  const auto r = read_mjcf_mujoco(
      R"(<mujoco><worldbody><geom size="1&#9;2&#10;&#10;3" pos="&#13;.5&#xA0;1.&#9;-.25 "/></worldbody></mujoco>)");
  ASSERT_TRUE(r) << r.error().message();
  const auto& g = std::get<mjcf_parser::Item<mjcf_parser::Geom>>(
                      r->model.bodies.at(0).body.child_nodes.at(0).value)
                      .value;
  EXPECT_EQ(*g.size, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(*g.pos, (mjcf_parser::Vec3{0.5f, 1.0f, -0.25f}));
}
}  // namespace
