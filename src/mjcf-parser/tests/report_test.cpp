// Element paths, the ignored-field report and the error texts.

#include <gtest/gtest.h>

#include "mjcf-parser/error.h"

namespace {

using namespace mjcf_parser;
using S = MjcfPathSegment;

TEST(MjcfReport, ShortPathTexts) {
  const struct {
    MjcfPath path;
    const char* text;
  } cases[] = {
      {{}, "."},
      {{S::key("compiler"), S::at(0), S::key("@angle")}, "compiler@angle"},
      {{S::key("worldbody"), S::key("$value"), S::at(0), S::variant("body"), S::key("$value"),
        S::at(2), S::variant("geom"), S::key("@size")},
       "geom@size"},
      {{S::key("worldbody"), S::at(0), S::key("$value"), S::at(3)}, "$value"},
      {{S::at(2)}, "[2]"},
      {{S::unnamed()}, "?"},
      {{S::key("@model")}, "@model"},
      {{S::at(0), S::key("@a"), S::key("@b")}, "@b"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_mjcf_element_path(c.path), c.text);
}

TEST(MjcfReport, PruneDropsAttributesOfIgnoredElements) {
  const std::vector<IgnoredMjcfField> in = {{"bar@x", "t1"},   {"bar@y", "t1"}, {"baz@z", "t2"},
                                            {"baz", "t2"},     {"bar", "t2"},   {"geom@foo", "t3"},
                                            {"geom@foo", "t3"}};
  const std::vector<IgnoredMjcfField> want = {
      {"baz", "t2"}, {"bar", "t2"}, {"geom@foo", "t3"}, {"geom@foo", "t3"}};
  EXPECT_EQ(prune_ignored_mjcf_fields(in), want);
}

TEST(MjcfReport, GroupsLocatedEntriesByFile) {
  const std::vector<IgnoredMjcfField> in = {
      {"geom@b", "at line: 7 in: /m/b.xml"},
      {"geom@a", "at line: 7 in: /m/b.xml"},
      {"site@q", "at line: 2 in: /m/a.xml"},
      {"x", "at line: 0 in: /m/a.xml"},
      {"y", "at line: 3"},
      {"z", std::nullopt},
  };
  EXPECT_EQ(format_ignored_mjcf_fields(in),
            "x at line: 0 in: /m/a.xml\n"
            "y at line: 3\n"
            "z\n"
            "In file: /m/a.xml :\n"
            "  site@q at line: 2\n"
            "In file: /m/b.xml :\n"
            "  geom@a at line: 7\n"
            "  geom@b at line: 7");
}

TEST(MjcfReport, ErrorTexts) {
  using K = MjcfError::Kind;
  const struct {
    MjcfError e;
    const char* text;
  } cases[] = {
      {{K::Io, "reading", "/a.xml", "No such file"}, "I/O error: reading: /a.xml: No such file"},
      {{K::DeserializeXml, "bad"}, "Deserialize XML error: bad"},
      {{K::ParseArray}, "Parse array failed"},
      {{K::ParseFromStr}, "Parse from string failed"},
      {{K::MissingAttribute, "name"}, "Missing Attribute: `name`"},
      {{K::InvalidParentTag, "body", "joint"}, "Invalid Parent Tag `body` for `joint`"},
      {{K::MissingParentTag}, "Missing Parent Tag"},
      {{K::MultipleOrientation}, "multiple orientation definition"},
      {{K::InvalidAttributeValue, "-1", "inertia", "diag_inertia"},
       "Invalid attribute value: `inertia`.`diag_inertia` = `-1`"},
      {{K::InvalidPath, "/x", "not found"}, "Invalid path `/x`: not found"},
      {MjcfError::read("geom@size: ..."), "geom@size: ..."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.to_string(), c.text);
}

}  // namespace
