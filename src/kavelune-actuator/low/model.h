#pragma once
// kavelune-actuator: the compiled form of a scene's actuators and their
// per-world state.
//
// A scene actuator becomes zero or more low actuators (a floating base may
// give one per gear half). Each low actuator belongs to the group of the
// target kind that built it; groups live in a small array in kind order
// (joint, tendon, adhesion), so forces that several groups add to one dof
// always sum in the same order. The parameters a world may override live in
// LowActuatorMutableParamsSet; every run-time reader takes the world's copy
// when it has one (kavelune_core::model::override_or_model).
//
// force = gain * u + bias - stiffness * length - damping * velocity, where u
// is the activation when the actuator has dynamics, else the control clamped
// to ctrlrange; the damping term is always integrated implicitly (damping
// plug-in) or left to an actuator's constraint row.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brevant-scene-descriptor/actuator.h"
#include "kavel-utils/real.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/constraint/row_slots.h"

namespace kavelune_actuator {

namespace bsd = brevant_scene_descriptor;
using kavel_utils::Real;
using Index = std::uint64_t;

// Target kinds in the order they match, build and register.
enum class TargetKind : std::uint8_t { Joint = 0, Tendon = 1, Adhesion = 2 };
inline constexpr std::size_t kTargetKindCount = 3;

struct LowActuatorMutableParams {
  std::optional<bsd::Range> ctrlrange;
  std::optional<bsd::Range> forcerange;
  std::optional<bsd::Range> actrange;
  float gain = 0;
  float stiffness = 0;
  float damping = 0;  // a damping ratio when the actuator's damping type is Dampratio
  float bias = 0;
  std::array<float, 3> gear{};
  std::array<float, 10> dynprm{};
  bool actearly = false;
  bsd::DynType dyntype = bsd::DynType::None_;
};

struct LowActuator {
  std::optional<Index> mass_index;  // diagonal of the target dof in the mass matrix (Dampratio)
  bsd::DampingType damping_type = bsd::DampingType::Kv;
  TargetKind group = TargetKind::Joint;
  Index target = 0;    // low joint, low tendon or adhesion target index
  Index actuator = 0;  // apparent actuator index, also its ActuatorData slot
};

// What a target kind's build gives per low actuator; `actuator` is the scene
// index until the builder replaces it.
struct LowActuatorEntry {
  std::optional<Index> mass_index;
  bsd::DampingType damping_type = bsd::DampingType::Kv;
  Index target = 0;
  Index actuator = 0;
  LowActuatorMutableParams params;
};

// Explicit: force applied directly (damping implicit). Implicit: solved as a
// bounded constraint row (has a forcerange and a damping to speak of).
struct ActuatorGroup {
  std::vector<Index> explicit_;
  std::vector<Index> implicit;
};

// The activation state of one actuator: code 0 None, 1 Integrator, 2 Filter,
// 3 FilterExact.
struct Activation {
  std::uint32_t kind = 0;
  float value = 0;
};

struct LowActuatorModel {
  static constexpr std::string_view kTypePath = "zozoruze_zorezedi::low::model::LowActuatorModel";
  std::vector<LowActuator> actuators;
  std::array<std::optional<ActuatorGroup>, kTargetKindCount> groups;
  bool enabled = true;

  const ActuatorGroup* group(TargetKind k) const {
    const auto& g = groups[static_cast<std::size_t>(k)];
    return g ? &*g : nullptr;
  }
  // New worlds get an ActuatorData.
  void world_data_for(const kavelune_core::AnySet& model,
                      std::vector<std::unique_ptr<kavelune_core::Component>>& out) const;
};

struct LowActuatorMutableParamsSet {
  static constexpr std::string_view kTypePath =
      "zozoruze_zorezedi::low::model::LowActuatorMutableParamsSet";
  std::vector<LowActuatorMutableParams> items;  // per low actuator
};

struct ApparentActuator {
  bsd::Actuator actuator;
  Index low_start = 0;
  Index low_count = 0;
};

struct ApparentActuatorSet {
  static constexpr std::string_view kTypePath = "zozoruze_zorezedi::apparent::ApparentActuatorSet";
  std::vector<ApparentActuator> actuators;
  std::unordered_map<std::string, Index> names;

  std::optional<Index> find(std::string_view name) const {
    auto it = names.find(std::string(name));
    if (it == names.end()) return std::nullopt;
    return it->second;
  }
};

// Per high-level body, the actuators driving one of its joints.
struct Body2Actuators {
  static constexpr std::string_view kTypePath = "zozoruze_zorezedi::body_map::Body2Actuators";
  std::vector<Index> actuators;
  std::unordered_map<Index, std::pair<Index, Index>> ranges;  // body -> (start, count)

  std::span<const Index> of_body(Index body) const {
    auto it = ranges.find(body);
    if (it == ranges.end()) return {};
    return {actuators.data() + it->second.first, it->second.second};
  }
};

using kavelune_core::RowSlots;

struct ActuatorData {
  static constexpr std::string_view kTypePath = "zozoruze_zorezedi::low::data::ActuatorData";
  std::vector<float> ctrls;          // per apparent actuator
  std::vector<Activation> acts;      // per apparent actuator
  RowSlots joint_constraint_forces;  // per implicit entry of the joint group

  static ActuatorData make(const LowActuatorModel& model, const LowActuatorMutableParamsSet& params,
                           const ApparentActuatorSet& apparent);
  // Copies `ctrls` into the world's controls from `offset` on.
  static void set_ctrls(kavelune_core::AnySet& data, std::span<const float> ctrls,
                        std::size_t offset);
};

// The world's parameter set when it has one, else the model's.
const LowActuatorMutableParamsSet& params_for(const kavelune_core::AnySet& model,
                                              const kavelune_core::AnySet& data);

// x clamped to r; a range with lower > upper or a NaN bound is fatal.
float clamp_to(float x, const bsd::Range& r);

// The input u of an actuator: the activation when it has dynamics, else the
// control clamped to ctrlrange.
float actuator_input(const LowActuatorMutableParams& p, const ActuatorData& data, Index actuator);

}  // namespace kavelune_actuator
