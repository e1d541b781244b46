#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"

using namespace kavel_utils;

TEST(NumberText, DisplayAndDebugForms) {
  struct Case {
    double v;
    const char* display;
    const char* debug;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1.0, "1", "1.0"},
      {-2.0, "-2", "-2.0"},
      {0.5, "0.5", "0.5"},
      {-2.5, "-2.5", "-2.5"},
      {1e-5, "0.00001", "1e-5"},
      {5e-5, "0.00005", "5e-5"},
      {1e-4, "0.0001", "0.0001"},
      {1e-7, "0.0000001", "1e-7"},
      {1.5e16, "15000000000000000", "1.5e16"},
      {1e16, "10000000000000000", "1e16"},
      {9.5e15, "9500000000000000", "9500000000000000.0"},
      {123.25, "123.25", "123.25"},
      {0.0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {std::nan(""), "NaN", "NaN"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_number(c.v), c.display) << c.v;
    EXPECT_EQ(debug_number(c.v), c.debug) << c.v;
  }
}

TEST(NumberText, FloatsPrintTheirOwnShortestDigits) {
  // 0.1f widened to double is 0.10000000149011612; it must print as the float it is.
  EXPECT_EQ(debug_number(0.1f), "0.1");
  EXPECT_EQ(display_number(0.1f), "0.1");
  EXPECT_EQ(debug_number(1e-5f), "1e-5");
  EXPECT_EQ(debug_number(0.01f), "0.01");
  EXPECT_EQ(display_number(16777216.0f), "16777216");
}

// Controls, C1 controls and invisible formatting characters are written as
// \u{...}; other text (and bytes that are not UTF-8) passes unchanged.
TEST(DebugText, StringsEscapeWhatWouldHide) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},
      {"a\xc2\xad"
       "b",
       R"("a\u{ad}b")"},
      {"\xe2\x80\x8b\xef\xbb\xbf", R"("\u{200b}\u{feff}")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xff", "\"\xff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.in), c.out);
}

TEST(DebugText, ValuesAndRecords) {
  EXPECT_EQ(debug_string(std::string("a\"b\n")), "\"a\\\"b\\n\"");
  EXPECT_EQ(debug_string(std::optional<std::string>("x")), "Some(\"x\")");
  EXPECT_EQ(debug_string(std::optional<float>()), "None");
  EXPECT_EQ(debug_string(std::vector<float>{1.0f, 0.5f}), "[1.0, 0.5]");
  EXPECT_EQ(debug_string(std::map<std::string, int>{{"a", 1}, {"b", 2}}), "{\"a\": 1, \"b\": 2}");
  EXPECT_EQ(debug_string(std::make_tuple(1, true)), "(1, true)");

  std::string out;
  DebugStruct(out, "Range").field("lower", 0.0f).field("upper", 1.0f).finish();
  EXPECT_EQ(out, "Range { lower: 0.0, upper: 1.0 }");
  out.clear();
  DebugStruct(out, "Empty").finish();
  EXPECT_EQ(out, "Empty");
  out.clear();
  DebugTuple(out, "Sphere").field(0.5f).finish();
  EXPECT_EQ(out, "Sphere(0.5)");
}

TEST(Fatal, CheckedIndexNamesLengthAndIndex) {
  EXPECT_NO_THROW(check_index(2, 3, "link"));
  try {
    check_index(3, 3, "link");
    FAIL();
  } catch (const Fatal& e) {
    EXPECT_STREQ(e.what(), "index out of bounds: the len is 3 but the index is 3 (link)");
  }
}

TEST(JsonText, StringsEscapeByJsonRules) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},  // UTF-8 as is
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_json_str(out, c.in);
    EXPECT_EQ(out, "x" + std::string(c.out)) << c.out;
  }
}
