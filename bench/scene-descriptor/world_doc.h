#pragma once
// The generated robot-like kvx world the scene-descriptor benchmarks read,
// and one checksum of a read (geometry count, sum of geometry positions) so
// that a reader that skips work cannot pass as a fast one.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "brevant-scene-descriptor/world.h"

namespace scene_bench {

std::string make_world(std::size_t target_bytes);
const std::string& world_json();       // about 1 MB
const std::string& world_json_10mb();  // about 10 MB

struct Checksum {
  double geoms = 0;
  double position_sum = 0;
};
Checksum checksum(const brevant_scene_descriptor::World& w);
// The same walk over a DOM; numbers narrowed to 32-bit floats as stored.
Checksum checksum(const nlohmann::json& w);

}  // namespace scene_bench
