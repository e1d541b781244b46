#include <gtest/gtest.h>

#include <cmath>

#include "urdf2kvx/numbers.h"
#include "urdf2kvx/read.h"

namespace {

urdf::Robot read_ok(std::string_view xml) {
  auto r = urdf::read_urdf(xml);
  EXPECT_TRUE(r) << (r ? "" : r.error().text);
  return r ? std::move(*r) : urdf::Robot{};
}

std::string read_err(std::string_view xml) {
  auto r = urdf::read_urdf(xml);
  EXPECT_FALSE(r) << xml;
  return r ? "" : r.error().text;
}

std::string robot_with_link(std::string_view inner) {
  return "<robot><link name='l'>" + std::string(inner) + "</link></robot>";
}
std::string robot_with_joint(std::string_view attrs, std::string_view inner) {
  return "<robot><joint " + std::string(attrs) + ">" + std::string(inner) + "</joint></robot>";
}

TEST(UrdfRead, DefaultsOfBareRecords) {
  const auto r = read_ok(
      "<robot name='r'><link name='base'/>"
      "<joint name='j' type='revolute'><parent link='base'/><child link='c'/></joint>"
      "<transmission/></robot>");
  EXPECT_EQ(r.name, "r");
  ASSERT_EQ(r.link.size(), 1u);
  EXPECT_EQ(r.link[0].inertial.mass.value, 0.0);
  EXPECT_TRUE(r.link[0].visual.empty());
  ASSERT_EQ(r.joint.size(), 1u);
  const auto& j = r.joint[0];
  EXPECT_EQ(j.type, urdf::JointType::Revolute);
  EXPECT_EQ(j.axis.xyz, (urdf::Vec3{{1, 0, 0}}));
  EXPECT_EQ(j.limit.velocity.value, 0.0);
  EXPECT_FALSE(j.calibration || j.dynamics || j.mimic || j.safety_controller);
  EXPECT_EQ(j.parent.link, "base");
  EXPECT_EQ(j.where.line, 1u);
  ASSERT_EQ(r.transmission.size(), 1u);
  EXPECT_EQ(r.transmission[0].type, "");
}

TEST(UrdfRead, ListsGatherAcrossSiblingsAndKeepOrder) {
  const auto r = read_ok(
      "<foo name='x'>\n<link name='a'/>\n<joint name='j1' type='fixed'><parent link='a'/>"
      "<child link='b'/></joint>\n<link name='b'/>\n<material name='m'/><gazebo><x/></gazebo>"
      "<xacro:if xmlns:xacro='u'/><!-- c --><joint name='j2' type='fixed'><parent link='a'/>"
      "<child link='c'/></joint></foo>");
  EXPECT_EQ(r.name, "x");
  ASSERT_EQ(r.link.size(), 2u);
  EXPECT_EQ(r.link[1].name, "b");
  EXPECT_EQ(r.link[1].where.line, 4u);
  EXPECT_EQ(r.link[1].where.column, 1u);
  ASSERT_EQ(r.joint.size(), 2u);
  EXPECT_EQ(r.joint[1].name, "j2");
  EXPECT_EQ(r.material.size(), 1u);
}

TEST(UrdfRead, TransmissionTextsAndLists) {
  const auto r = read_ok(
      "<robot><transmission type='ignored'><actuator name='m0'/><type>\n  T  </type>"
      "<joint name='j'><hardwareInterface>a</hardwareInterface><role/>"
      "<hardwareInterface>b</hardwareInterface></joint>"
      "<actuator name='m'><mechanicalReduction> 50 </mechanicalReduction></actuator>"
      "</transmission></robot>");
  const auto& t = r.transmission.at(0);
  EXPECT_EQ(t.type, "T");
  ASSERT_EQ(t.joint.size(), 1u);
  EXPECT_EQ(t.joint[0].hardwareInterface, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t.joint[0].role, std::optional<std::string>(""));
  ASSERT_EQ(t.actuator.size(), 2u);
  EXPECT_EQ(t.actuator[1].mechanicalReduction->value, 50.0);
  EXPECT_FALSE(t.actuator[0].mechanicalReduction);
}

TEST(UrdfRead, GeometryShapes) {
  const auto r = read_ok(robot_with_link(
      "<visual><geometry a='1'><mesh filename='package://p/m.stl'/></geometry>"
      "<material name='red'><color rgba='1 0 0 1'/></material></visual>"
      "<collision name='c'><origin xyz='\t1\n 2  3 '/><geometry><cylinder radius='0.1' "
      "length='0.4'/></geometry></collision>"));
  const auto& v = r.link[0].visual.at(0);
  ASSERT_TRUE(std::holds_alternative<urdf::Mesh>(v.geometry.value));
  EXPECT_EQ(std::get<urdf::Mesh>(v.geometry.value).filename, "package://p/m.stl");
  EXPECT_FALSE(std::get<urdf::Mesh>(v.geometry.value).scale);
  EXPECT_EQ(v.material->color->rgba, (urdf::Vec4{{1, 0, 0, 1}}));
  const auto& c = r.link[0].collision.at(0);
  EXPECT_EQ(c.origin.xyz, (urdf::Vec3{{1, 2, 3}}));
  EXPECT_EQ(std::get<urdf::Cylinder>(c.geometry.value).length.value, 0.4);
}

// Each malformed document fails with one exact text.
TEST(UrdfRead, ErrorTexts) {
  struct Case {
    std::string xml;
    std::string text;
  };
  const std::vector<Case> cases = {
      {robot_with_joint(
           "name='j' type='revolute'",
           "<parent link='a'/><child link='b'/><limit lower='-1' upper='1' effort='5'/>"),
       "Custom: missing field `@velocity`"},
      {robot_with_link("<visual><origin/><origin/></visual>"), "Custom: duplicate field `origin`"},
      {robot_with_link("<inertial><mass value='1'/><mass value='1'/></inertial><inertial/>"),
       "Custom: duplicate field `mass`"},
      {robot_with_joint("name='j' type='Revolute'", ""),
       "Custom: unknown variant `Revolute`, expected one of `revolute`, `continuous`, "
       "`prismatic`, `fixed`, `floating`, `planar`, `spherical`"},
      {robot_with_joint("name='j' type=' revolute'", ""),
       "Custom: unknown variant ` revolute`, expected one of `revolute`, `continuous`, "
       "`prismatic`, `fixed`, `floating`, `planar`, `spherical`"},
      {robot_with_joint("", ""), "Custom: missing field `@name`"},
      {robot_with_joint("name='j'", ""), "Custom: missing field `@type`"},
      {robot_with_joint("name='j' type='fixed'", "<parent link='a'/>"),
       "Custom: missing field `child`"},
      {robot_with_joint("name='j' type='fixed'", "<axis/>"), "Custom: missing field `@xyz`"},
      {robot_with_link("<visual><geometry/></visual>"),
       "Expected start of element but got end of element"},
      {robot_with_link("<visual><geometry>  \n </geometry></visual>"),
       "Expected start of element but got end of element"},
      {robot_with_link("<visual><geometry>box</geometry></visual>"),
       "Custom: unknown variant `#text`, expected one of `box`, `cylinder`, `capsule`, `sphere`, "
       "`mesh`"},
      {robot_with_link("<visual><geometry><Box/></geometry></visual>"),
       "Custom: unknown variant `Box`, expected one of `box`, `cylinder`, `capsule`, `sphere`, "
       "`mesh`"},
      {robot_with_link(
           "<visual><geometry><box size='1 1 1'/><sphere radius='1'/></geometry></visual>"),
       "Expected end of element but got start of element sphere [attributes radius=\"1\"]"},
      {robot_with_link("<visual><geometry><box size='1 1 1'/>x</geometry></visual>"),
       "Expected end of element but got text"},
      {robot_with_link("<visual><geometry><cylinder/></geometry></visual>"),
       "Custom: missing field `@radius`"},
      {robot_with_link("<visual><geometry><capsule radius='1'/></geometry></visual>"),
       "Custom: missing field `@length`"},
      {robot_with_link("<visual/>"), "Custom: missing field `geometry`"},
      {robot_with_link("<visual><origin/><origin/></visual>"), "Custom: duplicate field `origin`"},
      {robot_with_link("<visual><geometry><mesh filename='m' scale=''/></geometry></visual>"),
       "Custom: Wrong vector element count, expected 3 found 0 for []"},
      {robot_with_link("<visual><origin xyz='1 2'/></visual>"),
       "Custom: Wrong vector element count, expected 3 found 2 for [1 2]"},
      {robot_with_link("<visual><origin xyz='1,2,3'/></visual>"),
       "Custom: Wrong vector element count, expected 3 found 0 for [1,2,3]"},
      {"<robot><material name='m'><color rgba='1 0 0'/></material></robot>",
       "Custom: Wrong vector element count, expected 4 found 3 for [1 0 0]"},
      {"<robot><material><color rgba='1 0 0 1'/></material></robot>",
       "Custom: missing field `@name`"},
      {robot_with_link("<inertial><mass value='2,5'/></inertial>"),
       "Custom: invalid float literal"},
      {robot_with_link("<inertial><mass value=''/></inertial>"),
       "Custom: cannot parse float from empty string"},
      {robot_with_link("<inertial/>"), "Custom: missing field `mass`"},
      {robot_with_link("<inertial><mass value='1'/></inertial>"),
       "Custom: missing field `inertia`"},
      {robot_with_link("<inertial><mass value='1'/><inertia ixx='1'/></inertial>"),
       "Custom: missing field `@ixy`"},
      {"<robot><link name='a'/>text<link name='b'/></robot>", "Custom: duplicate field `link`"},
      {"<robot><transmission><actuator><mechanicalReduction/></actuator></transmission></robot>",
       "Custom: cannot parse float from empty string"},
      {"<robot><transmission><type>T<x/></type></transmission></robot>",
       "Expected end of element but got start of element x [attributes]"},
      {"<robot><transmission><type>T</type><type>U</type></transmission></robot>",
       "Custom: duplicate field `type`"},
      {robot_with_joint("name='j' type='fixed'", "<mimic joint='a' multiplier=''/>"),
       "Custom: cannot parse float from empty string"},
      {"\xff<robot/>", "URDF buffer is not valid UTF-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_err(c.xml), c.text) << c.xml;
}

TEST(UrdfRead, WellFormednessFailuresNameLineAndColumn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<robot>\n<link name='a'>", "Reader: "},
      {"<robot><x:link/></robot>", "Reader: 1:8 Element x:link prefix is unbound"},
      {"<robot>\n  <link name='a' y:k='1'/></robot>",
       "Reader: 2:3 Attribute y:k prefix is unbound"},
      {"<robot><link name='a' name='b'/></robot>", "Reader: 1:8 Duplicate attribute `name`"},
      {"<robot name='&foo;'/>", "Reader: 1:1 Undefined entity `foo`"},
      {"", "Reader: 1:1 Unexpected end of stream: no root element found"},
  };
  for (const auto& [xml, text] : cases) {
    const std::string got = read_err(xml);
    EXPECT_EQ(got.substr(0, text.size()), text) << xml << " -> " << got;
  }
  // A declared prefix is a name of its own: skipped as unknown.
  const auto r =
      read_ok("<robot xmlns:x='u'><x:link name='a'/><link x:name='b' name='c'/></robot>");
  ASSERT_EQ(r.link.size(), 1u);
  EXPECT_EQ(r.link[0].name, "c");
}

TEST(UrdfRead, ByteOrderMarkAndLineEnds) {
  EXPECT_EQ(read_ok("\xEF\xBB\xBF<robot name='r'/>").name, "r");
  const auto r =
      read_ok("<robot>\r\n<link name='a'/>\r<link name='b'/>\n\n  <link name='c'/></robot>");
  ASSERT_EQ(r.link.size(), 3u);
  EXPECT_EQ(r.link[0].where, (urdf::SourcePos{2, 1}));
  EXPECT_EQ(r.link[1].where, (urdf::SourcePos{3, 1}));
  EXPECT_EQ(r.link[2].where, (urdf::SourcePos{5, 3}));
}

TEST(UrdfRead, FailuresCarryTheElementPosition) {
  auto r =
      urdf::read_urdf("<robot>\n<link name='a'>\n  <inertial><mass/></inertial></link></robot>");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Custom: missing field `@value`");
  EXPECT_EQ(r.error().at.line, 3u);
  EXPECT_EQ(r.error().at.column, 13u);
  EXPECT_EQ(r.error().element, "<mass> of link `a`");
  // Which shape of which link failed.
  auto two = urdf::read_urdf(
      "<robot><link name='a'><collision><geometry><box size='1 1 1'/><sphere "
      "radius='1'/></geometry></collision></link></robot>");
  EXPECT_EQ(two.error().element, "<collision> of link `a`");
}

TEST(UrdfNumbers, ScalarAndVectorTexts) {
  EXPECT_EQ(urdf::parse_scalar_text(" 2.5 ").value(), 2.5);
  EXPECT_EQ(urdf::parse_scalar_text("\u00a02.5\u3000").value(), 2.5);
  EXPECT_EQ(urdf::parse_scalar_text("1e3").value(), 1000.0);
  EXPECT_EQ(urdf::parse_scalar_text("+.5").value(), 0.5);
  EXPECT_EQ(urdf::parse_scalar_text("5.").value(), 5.0);
  EXPECT_EQ(urdf::parse_scalar_text("-INF").value(), -INFINITY);
  EXPECT_EQ(urdf::parse_scalar_text("Infinity").value(), INFINITY);
  EXPECT_TRUE(std::isnan(urdf::parse_scalar_text("nan").value()));
  EXPECT_EQ(urdf::parse_scalar_text("1e400").value(), INFINITY);
  for (const char* bad : {"2,5", "0x10", "1e", ".", "nan(1)", "1 2", "--1", "1_000"})
    EXPECT_EQ(urdf::parse_scalar_text(bad).error(), "invalid float literal") << bad;
  EXPECT_EQ(urdf::parse_scalar_text(" \t").error(), "cannot parse float from empty string");
  EXPECT_EQ(urdf::parse_vector_text("1 x 2 3", 3).value(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(urdf::parse_vector_text("1\u20032\u20283", 3).value(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(urdf::parse_vector_text(" 1 2 3 4", 3).error(),
            "Wrong vector element count, expected 3 found 4 for [ 1 2 3 4]");
}

}  // namespace
