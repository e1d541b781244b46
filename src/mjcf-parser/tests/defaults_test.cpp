#include "mjcf-parser/defaults.h"

#include <gtest/gtest.h>

#include "mjcf-parser/parse.h"

namespace mjcf_parser {
namespace {

std::string parse_error(const std::string& body) {
  auto m = parse_mjcf("<mujoco>" + body + "</mujoco>");
  return m ? "ok" : m.error().to_string();
}

TEST(MjcfDefaults, ClassChoiceAndTable) {
  // A named top-level class is the class of elements without one; no "main".
  auto m = parse_mjcf(
      "<mujoco><default class='base'><geom size='2'/></default>"
      "<worldbody><geom/><geom class='base'/></worldbody></mujoco>");
  ASSERT_TRUE(m) << m.error().to_string();
  for (const BodyChild& c : m->bodies[0].body.child_nodes) {
    EXPECT_EQ(std::get<Item<Geom>>(c.value).value.size, std::vector<float>{2});
  }
  EXPECT_EQ(parse_error("<default class='base'/><worldbody><geom class='main' size='1'/>"
                        "</worldbody>"),
            "invalid class main");
  // Without any default, a class name fails and an element without one is left alone.
  EXPECT_EQ(parse_error("<worldbody><geom size='1'/></worldbody>"), "ok");
  // An unknown childclass fails only when an element draws on it.
  EXPECT_EQ(parse_error("<default/><worldbody><body childclass='x'/></worldbody>"), "ok");
  EXPECT_EQ(parse_error("<default/><worldbody><body childclass='x'><geom size='1'/></body>"
                        "</worldbody>"),
            "invalid class x");
  // A nested body's childclass switches everything below it.
  auto n = parse_mjcf(
      "<mujoco><default><default class='a'><joint damping='1'/></default>"
      "<default class='b'><joint damping='2'/></default></default>"
      "<worldbody><body childclass='a'><joint/><body childclass='b'><joint/>"
      "<joint class='a'/></body></body></worldbody></mujoco>");
  ASSERT_TRUE(n) << n.error().to_string();
  const Body& outer = std::get<Item<Body>>(n->bodies[0].body.child_nodes[0].value).value;
  const Body& inner = std::get<Item<Body>>(outer.child_nodes[0].value).value;
  EXPECT_EQ(outer.joints[0].damping, 1.0f);
  EXPECT_EQ(inner.joints[0].damping, 2.0f);
  EXPECT_EQ(inner.joints[1].damping, 1.0f);
}

TEST(MjcfDefaults, SectionsFoldLaterValuesWinningAndListsAppending) {
  Mujoco m;
  m.compiler.resize(2);
  m.compiler[0].mesh_dir = "m";
  m.compiler[0].angle = Angle::Degree;
  m.compiler[1].angle = Angle::Radian;
  m.compiler[1].info = "second";
  const auto c = merge_mjcf_compiler_elements(m);
  EXPECT_EQ(c->mesh_dir, "m");
  EXPECT_EQ(c->angle, Angle::Radian);
  EXPECT_EQ(c->info, "second");
  EXPECT_FALSE(merge_mjcf_compiler_elements(Mujoco{}));

  std::vector<MjcfOption> options(2);
  options[0].flag = Flag{};
  options[0].flag->gravity = FlagStat::Disable;
  options[1].flag = Flag{};
  options[1].flag->contact = FlagStat::Disable;
  const MjcfOption o = merge_mjcf_sections<MjcfOption>(options);
  EXPECT_FALSE(o.flag->gravity);  // the later flag replaces the earlier whole
  EXPECT_EQ(o.flag->contact, FlagStat::Disable);

  std::vector<SensorSet> sensors(2);
  sensors[0].touchs.push_back({"a", {}, {}, {}, {}, {}});
  sensors[1].touchs.push_back({"b", {}, {}, {}, {}, {}});
  const SensorSet s = merge_mjcf_sections<SensorSet>(sensors);
  ASSERT_EQ(s.touchs.size(), 2u);
  EXPECT_EQ(s.touchs[0].site, "a");
}

}  // namespace
}  // namespace mjcf_parser
