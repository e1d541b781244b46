#pragma once
// Actuators: a scalar control turned into a force on one named target.
// force = gain * activation + bias - stiffness * position - damping * velocity.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brevant-scene-descriptor/force.h"
#include "brevant-scene-descriptor/reflect/schema.h"

namespace brevant_scene_descriptor {

enum class DynType : std::uint8_t { None_, Integrator, Filter, FilterExact };
enum class GainType : std::uint8_t { Fixed, Affine };
enum class BiasType : std::uint8_t { None_, Affine };
enum class DampingType : std::uint8_t { Kv, Dampratio };

// The low-level parameters the actuator compiler derives from a record.
struct ActuatorLowParams {
  std::array<float, 3> gain{};  // gain terms; Fixed uses only the first
  float bias = 0.0f;
  float stiffness = 0.0f;
  float damping = 0.0f;
  DampingType damping_type = DampingType::Kv;  // Dampratio: damping is a ratio of critical
  DynType dyntype = DynType::None_;
  std::array<float, 10> dynprm{};
  bool actearly = false;
  std::optional<Range> actrange;
  std::optional<Range> ctrlrange;
  std::optional<Range> forcerange;
  std::array<float, 3> gear{};
  bool operator==(const ActuatorLowParams&) const = default;
};

struct GeneralParam {
  DynType dyntype = DynType::None_;
  bool actearly = false;
  GainType gain = GainType::Fixed;
  BiasType bias = BiasType::None_;
  std::vector<float> dynprm;
  std::vector<float> gainprm;
  std::vector<float> biasprm;
  std::optional<Range> actrange;

  std::expected<ActuatorLowParams, std::string> to_low_params() const;
  bool operator==(const GeneralParam&) const = default;
};

struct PositionParam {
  float kp = 0.0f;
  float damping_value = 0.0f;
  DampingType damping_type = DampingType::Kv;
  float timeconst = 0.0f;  // > 0: FilterExact activation with this time constant
  bool operator==(const PositionParam&) const = default;
};

struct ActuatorTarget {
  struct FloatingBase {
    std::string value;
    bool operator==(const FloatingBase&) const = default;
  };
  struct Joint {
    std::string value;
    bool operator==(const Joint&) const = default;
  };
  struct Tendon {
    std::string value;
    bool operator==(const Tendon&) const = default;
  };
  struct Link {
    std::string value;
    bool operator==(const Link&) const = default;
  };
  std::variant<FloatingBase, Joint, Tendon, Link> value;
  bool operator==(const ActuatorTarget&) const = default;
};

struct ActuatorType {
  struct General {
    GeneralParam value;
    bool operator==(const General&) const = default;
  };
  struct Motor {
    bool operator==(const Motor&) const = default;
  };
  struct Position {
    PositionParam value;
    bool operator==(const Position&) const = default;
  };
  struct Velocity {
    float value;  // kv: gain and damping
    bool operator==(const Velocity&) const = default;
  };
  struct Adhesion {
    float value;  // gain
    bool operator==(const Adhesion&) const = default;
  };
  std::variant<General, Motor, Position, Velocity, Adhesion> value;
  bool operator==(const ActuatorType&) const = default;
};

struct Actuator {
  std::optional<std::string> name;
  ActuatorType actuator_type;
  ActuatorTarget target;
  std::optional<Range> ctrlrange;
  std::optional<Range> forcerange;
  std::array<float, 6> gear{};

  // `gear_start` (0 to 3) is the first of the three gear entries the target uses.
  std::expected<ActuatorLowParams, std::string> to_low_params(std::size_t gear_start) const;
  bool operator==(const Actuator&) const = default;
};

KVX_ENUM(DynType, KVX_UNIT("None_"), KVX_UNIT("Integrator"), KVX_UNIT("Filter"),
         KVX_UNIT("FilterExact"));
KVX_ENUM(GainType, KVX_UNIT("Fixed"), KVX_UNIT("Affine"));
KVX_ENUM(BiasType, KVX_UNIT("None_"), KVX_UNIT("Affine"));
KVX_ENUM(DampingType, KVX_UNIT("Kv"), KVX_UNIT("Dampratio"));
KVX_RECORD(GeneralParam, KVX_REQ(dyntype), KVX_REQ(actearly), KVX_REQ(gain), KVX_REQ(bias),
           KVX_REQ(dynprm), KVX_REQ(gainprm), KVX_REQ(biasprm), KVX_OPT(actrange));
KVX_RECORD(PositionParam, KVX_REQ(kp), KVX_REQ(damping_value), KVX_REQ(damping_type),
           KVX_REQ(timeconst));
KVX_ENUM(ActuatorTarget, KVX_NEWTYPE("FloatingBase"), KVX_NEWTYPE("Joint"), KVX_NEWTYPE("Tendon"),
         KVX_NEWTYPE("Link"));
KVX_ENUM(ActuatorType, KVX_NEWTYPE("General"), KVX_UNIT("Motor"), KVX_NEWTYPE("Position"),
         KVX_NEWTYPE("Velocity"), KVX_NEWTYPE("Adhesion"));
KVX_RECORD(Actuator, KVX_OPT(name), KVX_REQ(actuator_type), KVX_REQ(target), KVX_OPT(ctrlrange),
           KVX_OPT(forcerange), KVX_REQ(gear));

}  // namespace brevant_scene_descriptor
