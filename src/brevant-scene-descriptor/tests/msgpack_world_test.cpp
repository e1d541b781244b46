// The MessagePack form of a whole world reads to the same world as its JSON text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

#include "brevant-scene-descriptor/scene_descriptor.h"

using namespace brevant_scene_descriptor;

using Bytes = std::vector<std::uint8_t>;

TEST(Msgpack, SameWorldAsJson) {
  const char* doc = R"({
    "name": "w", "comment": {"x": [1, 2, {"y": null}]},
    "hierarchy": {"bodies": [{"link": {"name": "base", "children": [{"joints": [{"type_": "Slide",
        "axis": [0, 0, 1], "limit_force": {"Hard": [0.5, 0.2]}}]}]}, "free": [null, 0.1, 0.2]}]},
    "actuators": [{"actuator_type": {"Position": [100.0, 1.0, "Kv", 0.0]},
                   "target": {"Tendon": "t"}, "gear": [1, 0, 0, 0, 0, 0]}],
    "simulate_option": [0.002, [0, 0, -9.81], 50, 0.0001, 1, "Newton", false, false, false,
                        false, false, false, false, true, true,
                        {"Impedance": {"spring": {"k": 1, "d": 2}}}, null, 0.5],
    "visual": {"haze": [1, 1, 1, 1], "tonemapping": {"method": "Aces"}},
    "keyframes": [{"name": "k", "dof_pos": [1.5, -2]}],
    "extension": {"plugins": {"p": {"name": "n", "instances": [{"name": "i", "config": {"a": "b"}}]}}}
  })";
  auto from_json = parse_world_json(doc);
  ASSERT_TRUE(from_json) << from_json.error().text();
  const Bytes packed = nlohmann::json::to_msgpack(nlohmann::json::parse(doc));
  auto from_msgpack = read_world_msgpack(packed);
  ASSERT_TRUE(from_msgpack) << from_msgpack.error().message;
  EXPECT_EQ(*from_json, *from_msgpack);
  EXPECT_EQ(from_json->simulate_option.solver_type, SolverType::Newton);
}
