#pragma once
// Fixed tendons: weighted joint paths with limits, springs and friction loss.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brevant-scene-descriptor/force.h"
#include "brevant-scene-descriptor/reflect/schema.h"

namespace brevant_scene_descriptor {

struct JointTendonNode {
  std::string joint_name;
  float weight = 0.0f;
  bool operator==(const JointTendonNode&) const = default;
};

struct SpringLengthType {
  struct Automatic {
    bool operator==(const Automatic&) const = default;
  };
  struct Fixed {
    float value;
    bool operator==(const Fixed&) const = default;
  };
  struct Range {
    brevant_scene_descriptor::Range value;
    bool operator==(const Range&) const = default;
  };
  std::variant<Automatic, Fixed, Range> value;
  bool operator==(const SpringLengthType&) const = default;
};

struct JointTendon {
  std::optional<std::string> name;
  std::vector<JointTendonNode> joints;
  std::optional<Range> limit;
  ImpedanceSpring limit_force;
  std::optional<StiffnessDamping> spring;
  SpringLengthType spring_length;
  float frictionloss = 0.0f;
  ImpedanceDamping friction_damping;
  bool operator==(const JointTendon&) const = default;
};

struct TendonSet {
  std::vector<JointTendon> joint_tendons;
  bool operator==(const TendonSet&) const = default;
};

KVX_RECORD(JointTendonNode, KVX_REQ(joint_name), KVX_REQ(weight));
KVX_ENUM(SpringLengthType, KVX_UNIT("Automatic"), KVX_NEWTYPE("Fixed"), KVX_NEWTYPE("Range"));
KVX_RECORD(JointTendon, KVX_OPT(name), KVX_REQ(joints), KVX_OPT(limit), KVX_REQ(limit_force),
           KVX_OPT(spring), KVX_REQ(spring_length), KVX_REQ(frictionloss),
           KVX_REQ(friction_damping));
KVX_RECORD(TendonSet, KVX_REQ(joint_tendons));

}  // namespace brevant_scene_descriptor
