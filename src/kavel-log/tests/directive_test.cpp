#include <gtest/gtest.h>

#include "kavel-log/directive.h"

using namespace kavel_log;

TEST(Directive, ParsesTheForms) {
  struct Case {
    const char* text;
    bool ok;
    const char* target;  // nullptr: none
    LevelFilter level;
    std::size_t fields;
  };
  const Case cases[] = {
      {"warn", true, nullptr, LevelFilter::Warn, 0},
      {"OFF", true, nullptr, LevelFilter::Off, 0},
      {"3", true, nullptr, LevelFilter::Info, 0},
      {"a::b=DEBUG", true, "a::b", LevelFilter::Debug, 0},
      {"my-crate", true, "my-crate", LevelFilter::Trace, 0},
      {"t[span{a=1,b}]=info", true, "t", LevelFilter::Info, 2},
      {"[{x=a b}]=error", true, nullptr, LevelFilter::Error, 1},
      {"b=notalevel", false, nullptr, LevelFilter::Off, 0},
      {"=info", false, nullptr, LevelFilter::Off, 0},
      {"t[span{a=1", false, nullptr, LevelFilter::Off, 0},
      {"a b=info", false, nullptr, LevelFilter::Off, 0},
      {"", false, nullptr, LevelFilter::Off, 0},
  };
  for (const Case& c : cases) {
    auto d = parse_directive(c.text);
    ASSERT_EQ(d.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d->target.has_value(), c.target != nullptr) << c.text;
    if (c.target) {
      EXPECT_EQ(*d->target, c.target);
    }
    EXPECT_EQ(d->level, c.level) << c.text;
    EXPECT_EQ(d->fields.size(), c.fields) << c.text;
  }
  EXPECT_EQ(parse_directive("b=notalevel").error(),
            "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", "
            "\"debug\", \"trace\", or a number 0-5");
}

TEST(Directive, EnvironmentSplitting) {
  struct Case {
    const char* value;
    std::size_t count;
    bool error;
  };
  const Case cases[] = {
      {"a=info,,b=debug", 2, false},      // empty piece skipped
      {"a=info,b=debug,", 2, false},      // trailing comma accepted
      {"t[s{a=1,b=2}]=debug", 1, false},  // comma inside a field list
      {"x=warn,t[s{a=1,b=2}]=debug,y", 3, false},
      {"a=info,b=notalevel,c=debug", 0, true},  // invalid piece: everything dropped
      {"a=info,b=notalevel", 0, true},
  };
  for (const Case& c : cases) {
    std::string error;
    auto ds = parse_env_log_directives(c.value, &error);
    EXPECT_EQ(ds.size(), c.count) << c.value;
    EXPECT_EQ(!error.empty(), c.error) << c.value;
  }
  std::string error;
  auto ds = parse_env_log_directives("t[s{a=1,b=2}]=debug", &error);
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(*ds[0].span, "s");
  EXPECT_EQ(ds[0].fields[1].name, "b");
  EXPECT_EQ(*ds[0].fields[1].value, "2");
}

TEST(Directive, FilterDecisions) {
  std::string error;
  struct Case {
    const char* env;
    Level base;
    Level level;
    const char* target;
    bool enabled;
  };
  const Case cases[] = {
      {"", Level::Info, Level::Info, "kavelune::step", true},
      {"", Level::Info, Level::Debug, "kavelune::step", false},
      {"", Level::Info, Level::Debug, "calloop::sources::timer", true},  // built-in DEBUG
      {"", Level::Info, Level::Info, "naga::front", false},              // built-in WARN
      {"", Level::Info, Level::Warn, "calloop::loop_logic", false},      // built-in ERROR
      {"warn", Level::Debug, Level::Info, "kavelune", false},  // bare level replaces the base
      {"naga=trace", Level::Info, Level::Trace, "naga::back", true},  // env beats built-in
      {"kavelune=debug", Level::Info, Level::Debug, "kavelune::step", true},
      {"kavelune=debug", Level::Info, Level::Debug, "kavelune_core::x", false},  // segments
      {"a=off,a::b=trace", Level::Info, Level::Trace, "a::b::c", true},  // longest prefix wins
      {"a=off,a::b=trace", Level::Info, Level::Error, "a::c", false},
      {"[s]=trace", Level::Info, Level::Debug, "x", false},  // span constraints select nothing
  };
  for (const Case& c : cases) {
    auto env = parse_env_log_directives(c.env, &error);
    auto filter = build_log_filter(env, c.base);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.env << " / " << c.target;
  }
  auto filter = build_log_filter({}, Level::Info);
  EXPECT_EQ(filter->directives().size(), 12u);  // the base level and 11 built-ins
  EXPECT_EQ(filter->max_level(), LevelFilter::Debug);
}
