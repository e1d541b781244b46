#pragma once
// SensorModelBuilder: the compile step that turns a scene's sensor table
// into the sensor model. It resolves every observed object by name against
// the high-level model, registers the sensor frames, builds one batch per
// kind, lays the batches out, switches on the contact services the sensors
// read, and adds the sensor stages to the step and forward graphs.
//
// Sites are not compiled into the model yet: touch and lidar sensors find
// their site by name in the scene (on the link at its depth-first position,
// or in the world); frame sensors on Site objects fail with "invalid site
// name" until the site model exists.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "brevant-scene-descriptor/sensor.h"
#include "kavelune-hl/compile/context.h"
#include "kavelune-hl/model/compile_error.h"

namespace kavelune_sensors {

struct SensorModelBuilder {
  static constexpr std::string_view kTypePath = "kavelune_sensors::builder::SensorModelBuilder";
  static std::vector<std::string_view> dependencies() {
    return {"kavelune_sites::builder::CompileSites",
            "kavelune_collision::builder::ContactModelBuilder"};
  }
  std::expected<void, kavelune_hl::CompileError> build(kavelune_hl::CompileContext& ctx) const;
};

// A number as the sensor configuration messages print it: plain decimal,
// the fewest digits that read back to the same value; "inf", "-inf", "NaN".
std::string display_number(float v);

// The horizontal sample count of a Grid or Rings lidar, or the reason it
// has none. `pattern` is "grid" or "rings".
std::expected<std::uint64_t, std::string> resolve_lidar_hscan(std::optional<std::uint64_t> hscan,
                                                              std::optional<float> reportrate,
                                                              std::optional<float> hz,
                                                              std::string_view pattern);

// The lidar rate and pattern checks, in scene order; the first failure.
std::expected<void, kavelune_hl::CompileError> check_lidar_sensors(
    const std::vector<brevant_scene_descriptor::LidarSensor>& lidars, float dt);

}  // namespace kavelune_sensors
