// Generated worlds survive JSON -> records -> every MessagePack form ->
// records -> JSON unchanged: the reader and the tables agree on every field
// of every record kind and every variant.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brevant-scene-descriptor/scene_descriptor.h"
#include "brevant-scene-descriptor/testing/generator.h"
#include "brevant-scene-descriptor/testing/writer.h"

using namespace brevant_scene_descriptor;
using namespace brevant_scene_descriptor::testing;

namespace {

// Where two texts first differ, with some context: the whole texts are long.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t from = i < 80 ? 0 : i - 80;
  return "at " + std::to_string(i) + ":\n  " + a.substr(from, 160) + "\n  " + b.substr(from, 160);
}

}  // namespace

TEST(RoundTrip, GeneratedWorldsThroughEveryForm) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator g(seed);
    const World original = generate<World>(g);
    const std::string json = to_json(original);
    auto from_json = parse_world_json(json);
    ASSERT_TRUE(from_json) << from_json.error().text();
    ASSERT_TRUE(*from_json == original) << first_difference(to_json(*from_json), json);
    for (const NamedForm& form : msgpack_forms()) {
      SCOPED_TRACE(form.name);
      const auto bytes = to_msgpack(*from_json, form.options);
      auto back = read_world_msgpack(bytes);
      ASSERT_TRUE(back) << back.error().message;
      EXPECT_EQ(*back, *from_json);
      const std::string again = to_json(*back);
      EXPECT_TRUE(again == json) << first_difference(again, json);
    }
    // The JSON form with defaults left out reads to the same world.
    auto short_json = parse_world_json(to_json(original, {.omit_defaults = true}));
    ASSERT_TRUE(short_json) << short_json.error().text();
    EXPECT_EQ(*short_json, original);
  }
}

TEST(RoundTrip, GeneratorReachesEveryVariant) {
  // Over the 200 seeds every variant of a payload enumeration deep in the
  // tree shows up; a generator stuck on one variant would hollow the round
  // trips out.
  std::array<bool, 4> seen{};
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    Generator g(seed);
    const ActuatorTarget t = generate<ActuatorTarget>(g);
    seen[t.value.index()] = true;
  }
  EXPECT_EQ(seen, (std::array<bool, 4>{true, true, true, true}));
}

TEST(RoundTrip, WriterRefusesWhatAFormCannotHold) {
  Range r{0, std::numeric_limits<float>::infinity()};
  EXPECT_THROW(to_json(r), WriteError);
  EXPECT_THROW(to_json(r, {.records = RecordForm::ByPosition}), WriteError);
  auto back = read_msgpack<Range>(to_msgpack(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  // Defaulted fields at their default are left out; required ones stay.
  Include include;
  include.path = "a";
  EXPECT_EQ(to_json(include, {.omit_defaults = true}), R"({"path":"a"})");
  EXPECT_EQ(to_json(Link{}, {.omit_defaults = true}), "{}");
  EXPECT_EQ(to_json(Link{}, {.records = RecordForm::Arrays, .omit_defaults = true}), "[]");
}
