// Scalar forms: numbers and flags ignore surrounding XML white space and take
// a leading "+"; anything else fails quoting the whole text.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mjcf-parser/mjcf.h"

namespace {

using namespace mjcf_parser;

// Reads `value` into the attribute `attr` of a geom; returns the geom or the
// failure text.
std::expected<Geom, std::string> geom_with(const std::string& attr, const std::string& value) {
  auto r = read_mjcf_mujoco("<mujoco><worldbody><geom " + attr + "=\"" + value +
                            "\"/></worldbody></mujoco>");
  if (!r) return std::unexpected(r.error().message());
  return std::get<Item<Geom>>(r->model.bodies.at(0).body.child_nodes.at(0).value).value;
}

TEST(MjcfScalars, Reals) {
  const struct {
    const char* text;
    float value;
  } ok[] = {{" 1.5 ", 1.5f},    {"+2", 2.0f},         {"-.5", -0.5f},         {"5.", 5.0f},
            {"1e3", 1000.0f},   {"+.5e+1", 5.0f},     {"1e-60", 0.0f},        {"-1e-60", -0.0f},
            {"1e60", INFINITY}, {"-1e60", -INFINITY}, {"Infinity", INFINITY}, {"-inf", -INFINITY},
            {"\t\n3\r", 3.0f}};
  for (const auto& c : ok) {
    const auto g = geom_with("mass", c.text);
    ASSERT_TRUE(g) << c.text << ": " << g.error();
    EXPECT_EQ(*g->mass, c.value) << c.text;
    EXPECT_EQ(std::signbit(*g->mass), std::signbit(c.value)) << c.text;
  }
  EXPECT_TRUE(std::isnan(*geom_with("mass", "NaN")->mass));
  for (const char* bad : {"", " ", "1,5", "nan(1)", "0x10", "1e", "e5", "--1", "+-1", "1 2", "inf5",
                          "1.2.3", "abc"}) {
    const auto g = geom_with("mass", bad);
    ASSERT_FALSE(g) << bad;
    EXPECT_EQ(g.error(),
              "geom@mass: invalid type: string \"" + std::string(bad) + "\", expected f32");
  }
}

TEST(MjcfScalars, IntegersAndFlags) {
  for (const char* text : {" 7 ", "+7", "007", "255"}) {
    const auto g = geom_with("group", text);
    ASSERT_TRUE(g) << text;
    EXPECT_EQ(*g->group, std::string(text) == "255" ? 255 : 7);
  }
  for (const char* bad : {"256", "-1", "+", "", "7a", "1 2", "++7"}) {
    const auto g = geom_with("group", bad);
    ASSERT_FALSE(g) << bad;
    EXPECT_EQ(g.error(),
              "geom@group: invalid type: string \"" + std::string(bad) + "\", expected u8");
  }
  EXPECT_EQ(*geom_with("contype", "4294967295")->contype, 4294967295u);
  EXPECT_EQ(geom_with("contype", "4294967296").error(),
            "geom@contype: invalid type: string \"4294967296\", expected u32");
  for (const char* t : {"true", " 1", "false ", "0"})
    EXPECT_EQ(*geom_with("_hard", t)->hard, t[0] == 't' || t[1] == '1') << t;
  for (const char* bad : {"yes", "True", "2"})
    EXPECT_EQ(geom_with("_hard", bad).error(),
              "geom@_hard: invalid type: string \"" + std::string(bad) + "\", expected a boolean");
  // Enumerations are compared exactly, untrimmed.
  EXPECT_EQ(geom_with("type", "box ").error(),
            "geom@type: unknown variant `box `, expected one of `plane`, `hfield`, `sphere`, "
            "`capsule`, `cylinder`, `box`, `ellipsoid`, `mesh`, `sdf`");
  EXPECT_EQ(*geom_with("type", "box")->type_, GeomType::Box);
}

TEST(MjcfScalars, SignedAndWideIntegers) {
  auto numeric = [](const std::string& v) -> std::expected<std::int32_t, std::string> {
    auto r = read_mjcf_mujoco("<mujoco><custom><numeric name=\"n\" size=\"" + v +
                              "\"/></custom></mujoco>");
    if (!r) return std::unexpected(r.error().message());
    return *r->model.custom.at(0).numeric.at(0).size;
  };
  EXPECT_EQ(*numeric("-2147483648"), INT32_MIN);
  EXPECT_EQ(*numeric("+12"), 12);
  EXPECT_EQ(numeric("2147483648").error(),
            "numeric@size: invalid type: string \"2147483648\", expected i32");
  auto iterations = [](const std::string& v) {
    return read_mjcf_mujoco("<mujoco><option iterations=\"" + v + "\"/></mujoco>");
  };
  EXPECT_EQ(iterations("18446744073709551615")->model.options.at(0).iterations,
            18446744073709551615u);
  EXPECT_EQ(iterations("-1").error().message(),
            "option@iterations: invalid type: string \"-1\", expected usize");
}

}  // namespace
