#pragma once
// Joints connecting a link to its parent, and the free base of a body.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "brevant-scene-descriptor/force.h"
#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

enum class JointType : std::uint8_t { Revolute, Slide, Ball };

struct Joint {
  std::optional<std::string> name;
  JointType type_ = JointType::Revolute;
  Vec3f axis;  // zero by default: a document must give the axis
  float ref_ = 0.0f;
  float margin = 0.0f;
  Range pos_limit{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  ConstraintForceModel limit_force{
      ConstraintForceModel::AccelerationSpring{StiffnessDamping{2500.0f, 100.0f}}};
  std::optional<Range> actuator_force_limit;
  float friction_loss = 0.0f;
  ImpedanceDamping friction_damping{100.0f, 0.0f};
  std::optional<SpringDamper> spring_damper;
  float armature = 0.0f;
  Vec3f pos;
  bool operator==(const Joint&) const = default;
};

struct FreeJoint {
  std::optional<std::string> name;
  float friction_loss = 0.0f;
  float armature = 0.0f;
  bool operator==(const FreeJoint&) const = default;
};

KVX_ENUM(JointType, KVX_UNIT("Revolute"), KVX_UNIT("Slide"), KVX_UNIT("Ball"));
KVX_RECORD_DEFAULT(Joint, KVX_DEF(name), KVX_DEF(type_), KVX_DEF(axis), KVX_DEF(ref_),
                   KVX_DEF(margin), KVX_DEF(pos_limit), KVX_DEF(limit_force),
                   KVX_DEF(actuator_force_limit), KVX_DEF(friction_loss), KVX_DEF(friction_damping),
                   KVX_DEF(spring_damper), KVX_DEF(armature), KVX_DEF(pos));
KVX_RECORD(FreeJoint, KVX_OPT(name), KVX_REQ(friction_loss), KVX_REQ(armature));

}  // namespace brevant_scene_descriptor
