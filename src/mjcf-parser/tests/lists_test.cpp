#include "mjcf-parser/lists.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mjcf_parser {
namespace {

TEST(MjcfLists, FloatListsSplitAtUnicodeWhiteSpace) {
  EXPECT_EQ(*parse_mjcf_float_list("1\t2\n3\xc2\xa0"
                                   "4\xe3\x80\x80.5"),
            (std::vector<float>{1, 2, 3, 4, 0.5f}));
  EXPECT_TRUE(parse_mjcf_float_list(" \t\n")->empty());
  EXPECT_TRUE(std::signbit(parse_mjcf_float_list("-0")->at(0)));
  EXPECT_EQ(parse_mjcf_float_list("1e39")->at(0), INFINITY);
  EXPECT_EQ(parse_mjcf_float_list("-1e-50 1e-400")->at(0), 0.0f);
  EXPECT_EQ(parse_mjcf_float_list("1.")->at(0), 1.0f);
  for (const char* t : {"INF", "Infinity", "-inf"}) {
    EXPECT_TRUE(std::isinf(parse_mjcf_float_list(t)->at(0))) << t;
  }
  EXPECT_TRUE(std::isnan(parse_mjcf_float_list("NaN")->at(0)));
  for (const char* bad : {"-", ".", "1,5", "0x10", "1e", "nan(1)", "1 2 x 4"}) {
    auto r = parse_mjcf_float_list(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().to_string().find("faild to parse vec from:"), std::string::npos);
  }
  EXPECT_EQ(parse_mjcf_float_list("1 2 x 4").error().to_string(),
            "faild to parse vec from:x invalid number");
}

TEST(MjcfLists, UnsignedLists) {
  EXPECT_EQ(*parse_mjcf_uint_list("+7 007 4294967295"),
            (std::vector<std::uint32_t>{7, 7, 4294967295u}));
  const std::pair<const char*, const char*> bad[] = {
      {"4294967296", "faild to parse vec from:4294967296 number too large"},
      {"-1", "faild to parse vec from:-1 invalid digit"},
      {"+", "faild to parse vec from:+ invalid digit"},
      {"1.0", "faild to parse vec from:1.0 invalid digit"},
  };
  for (const auto& [text, want] : bad)
    EXPECT_EQ(parse_mjcf_uint_list(text).error().to_string(), want);
}

TEST(MjcfLists, SolverListsAndGeomSize) {
  MjcfOption o;
  EXPECT_FALSE(friction_opt(o));
  o.o_friction = std::vector<float>{0.7f};
  EXPECT_EQ(*friction_opt(o), (std::array<float, 3>{0.7f, 0.005f, 0.0001f}));
  o.o_friction = std::vector<float>{1, 2, 3, 4};
  EXPECT_EQ(*friction_opt(o), (std::array<float, 3>{1, 2, 3}));
  o.o_solimp = std::vector<float>{};
  EXPECT_EQ(*solimp_opt(o), (std::array<float, 5>{0.9f, 0.95f, 0.001f, 0.5f, 2}));
  EXPECT_EQ(solref_or_default(std::nullopt), (std::array<float, 2>{0.02f, 1}));
  Geom g;
  g.size = std::vector<float>{0.1f};
  EXPECT_EQ(mjcf_geom_size3(g), (std::array<float, 3>{0.1f, 0, 0}));
  Mesh m;
  EXPECT_FALSE(*mesh_vertices(m));
  m.vertex = "0 0\n0 1";
  EXPECT_EQ(mesh_vertices(m)->value().size(), 4u);
}

}  // namespace
}  // namespace mjcf_parser
