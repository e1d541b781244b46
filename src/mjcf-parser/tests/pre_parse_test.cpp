#include "mjcf-parser/pre_parse.h"

#include <gtest/gtest.h>

#include "mjcf-parser/testing/memory_reader.h"

namespace mjcf_parser {
namespace {

using testing::MemoryReader;

std::expected<std::string, MjcfError> splice(MemoryReader& r, const std::string& root,
                                             common_compiler::IncludeStack* stack = nullptr) {
  common_compiler::IncludeStack own;
  common_compiler::IncludeStack& s = stack ? *stack : own;
  auto bytes = r.read(root);
  EXPECT_TRUE(bytes.has_value());
  return pre_parse_mjcf(*bytes, std::filesystem::path(root), r, s);
}

std::string text_of(std::string_view doc) {
  MemoryReader r;
  common_compiler::IncludeStack s;
  auto out = pre_parse_mjcf(doc, std::nullopt, r, s);
  return out ? *out : "ERR " + out.error().to_string();
}

TEST(PreParse, TagsEveryElementFirstAndKeepsTheRest) {
  EXPECT_EQ(text_of("<?xml version=\"1.0\"?>\n<mujoco model='m'>\n<!-- c -->\n"
                    "  <geom  name=\"a&amp;b\"\n size='1'/>x &lt; y</mujoco>"),
            "<?xml version=\"1.0\"?>\n<mujoco __info=\"at line: 2\" model=\"m\">\n<!-- c -->\n"
            "  <geom __info=\"at line: 5\" name=\"a&amp;b\" size=\"1\"/>x &lt; y</mujoco>");
  // A tag over lines 4-6 is tagged with the line of its closing '>'.
  EXPECT_EQ(text_of("<a>\n\n\n<b\nx='1'\n/></a>"),
            "<a __info=\"at line: 1\">\n\n\n<b __info=\"at line: 6\" x=\"1\"/></a>");
  // Carriage returns alone start no line.
  EXPECT_EQ(
      text_of("<a>\r<b/>\r<c/></a>"),
      "<a __info=\"at line: 1\">\r<b __info=\"at line: 1\"/>\r<c __info=\"at line: 1\"/></a>");
  // A single-quoted value holding a double quote keeps its single quotes.
  EXPECT_EQ(text_of("<a name='a\" pos=\"9 9 9'/>"),
            "<a __info=\"at line: 1\" name='a\" pos=\"9 9 9'/>");
}

TEST(PreParse, FaultTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"<a>\n<b x='1' x='2'/></a>", "Duplicated(8, 2) at line: 2"},
      {"<a>\n<b x/></a>", "ExpectedEq(3) at line: 2"},
      {"<a>\n<b x=1/></a>", "UnquotedValue(4) at line: 2"},
      {"<a>\n<b x=/></a>", "ExpectedValue(4) at line: 2"},
      {"<a>\n\n</b>", "Expecting </a> found </b> at line: 3"},
      {"<a>\n<include/></a>", "include element must have `file` attribute at line: 2"},
      {"<a>\n<include file='x.xml'/></a>",
       "Invalid path `x.xml`: relative include cannot be resolved without a source file path"},
      {"<a>\xff<b/></a>", "Invalid UTF-8"},
      {"<a>1 & 2</a>", "Invalid reference at line: 1"},
      {"<a><b></a>", "Expecting </b> found </a> at line: 1"},
      {"<a>", "Unclosed element `a` at line: 1"},
  };
  for (const auto& [doc, want] : cases) EXPECT_EQ(text_of(doc), std::string("ERR ") + want) << doc;
}

TEST(PreParse, IncludesSpliceInPlaceWithTheirOwnFileAndLines) {
  MemoryReader r;
  r.files["dir/main.xml"] =
      "<mujoco>\n<include file=\"parts/arm.xml\">\n<geom/></include>\n"
      "<include file='parts/arm.xml'/></mujoco>";
  r.files["dir/parts/arm.xml"] =
      "<?xml version=\"1.0\"?>\n<mujoco>\n  <body>\n<include file=\"../common.xml\"/></body>"
      "</mujoco>";
  r.files["dir/common.xml"] = "\xEF\xBB\xBF<mujoco><!-- shared --><site/></mujoco>";
  common_compiler::IncludeStack stack;
  auto out = splice(r, "dir/main.xml", &stack);
  ASSERT_TRUE(out) << out.error().to_string();
  const std::string arm =
      "<?xml version=\"1.0\"?>\n\n  <body __info=\"at line: 3 in: dir/parts/arm.xml\">\n"
      "<!-- shared --><site __info=\"at line: 1 in: dir/common.xml\"/></body>";
  EXPECT_EQ(*out, "<mujoco __info=\"at line: 1 in: dir/main.xml\">\n" + arm +
                      "\n<geom __info=\"at line: 3 in: dir/main.xml\"/>\n" + arm + "</mujoco>");
  EXPECT_EQ(stack.size(), 0u);
}

TEST(PreParse, IncludeFailuresNameTheIncludedFileAndLeaveTheStackEmpty) {
  MemoryReader r;
  r.files["a.xml"] = "<mujoco><include file='b.xml'/></mujoco>";
  r.files["b.xml"] = "<mujoco>\n<include file='a.xml'/></mujoco>";
  r.files["c.xml"] = "<mujoco>\n<include file='bad.xml'/></mujoco>";
  r.files["bad.xml"] = "<mujoco>\n\n\n<geom x='1' x='1'/></mujoco>";
  r.files["d.xml"] = "<mujoco><include file='missing.xml'/></mujoco>";
  r.files["e.xml"] = "<mujoco><include file='a&amp;b.xml'/></mujoco>";
  r.files["a&amp;b.xml"] = "<mujoco><geom/></mujoco>";
  common_compiler::IncludeStack stack;
  auto guard = stack.push("a.xml");
  auto cycle = splice(r, "a.xml", &stack);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().kind, MjcfError::Kind::IncludeCycle);
  EXPECT_EQ(cycle.error().to_string(), "Cycle include detected:\na.xml\n -> b.xml\n -> a.xml");
  EXPECT_EQ(stack.size(), 1u);
  EXPECT_EQ(splice(r, "c.xml", &stack).error().to_string(),
            "Duplicated(11, 5) at line: 4 in: bad.xml");
  EXPECT_EQ(splice(r, "d.xml", &stack).error().to_string(),
            "I/O error: read_to_buf failed: missing.xml: No such file");
  EXPECT_EQ(stack.size(), 1u);
  auto amp = splice(r, "e.xml");
  ASSERT_TRUE(amp) << amp.error().to_string();
  EXPECT_NE(amp->find("in: a&amp;amp;b.xml"), std::string::npos);
}

TEST(PreParse, SourceOfMessage) {
  EXPECT_EQ(source_of_message("at line: 3"), std::nullopt);
  EXPECT_EQ(source_of_message("at line: 3 in:  C:/a b.xml \xe2\x80\x83"), "C:/a b.xml");
  EXPECT_EQ(source_of_message("at line: 3 in: "), "");
}

}  // namespace
}  // namespace mjcf_parser
