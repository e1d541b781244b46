#pragma once
// Saved world states.

#include <optional>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/reflect/schema.h"

namespace brevant_scene_descriptor {

// Vector lengths are checked against a model when the keyframe is applied.
struct Keyframe {
  std::optional<std::string> name;
  std::optional<float> time;  // when given, applying also sets the world's time
  std::vector<float> dof_pos;
  std::vector<float> dof_vel;
  std::vector<float> ctrl;
  bool operator==(const Keyframe&) const = default;
};

KVX_RECORD(Keyframe, KVX_OPT(name), KVX_OPT(time), KVX_DEF(dof_pos), KVX_DEF(dof_vel),
           KVX_DEF(ctrl));

}  // namespace brevant_scene_descriptor
