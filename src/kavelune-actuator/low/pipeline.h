#pragma once
// The actuator machinery of every step: the two activation stages and the
// plug-ins through which the core's force, damping and constraint stages
// reach the actuator groups. The plug-ins hold no logic of their own; they
// hand each group to its target kind in kind order.

#include <span>
#include <string_view>

#include "kavelune-actuator/low/model.h"
#include "kavelune-actuator/type_paths.h"
#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/damping/damping_plugin.h"
#include "kavelune-core/pipeline/plugins.h"
#include "kavelune-core/stage.h"

namespace kavelune_actuator {

namespace kc = kavelune_core;
namespace kp = kavelune_core::pipeline;

// Advances the activation of the actuators with dynamics and actearly set
// (early) or clear (late).
struct UpdateActivationEarly final : kc::StageOf<UpdateActivationEarly> {
  static constexpr std::string_view kTypePath = type_paths::kUpdateActivationEarly;
  void run(kc::RunContext& ctx) const override;
};
struct UpdateActivation final : kc::StageOf<UpdateActivation> {
  static constexpr std::string_view kTypePath = type_paths::kUpdateActivation;
  void run(kc::RunContext& ctx) const override;
};

// One activation update of `a` with control `ctrl`, then the actrange clamp.
void advance_activation(Activation& a, float ctrl, float dt, const LowActuatorMutableParams& p);

struct ActuatorExplicitForcePlugin final
    : kp::PluginOf<ActuatorExplicitForcePlugin, kp::ExplicitForcePlugin> {
  static constexpr std::string_view kTypePath = type_paths::kActuatorExplicitForce;
  std::string_view name() const override { return "actuator_explicit_force"; }
  bool enabled(const kc::AnySet& model) const override;
  void compute(kp::ExplicitForceContext& ctx) const override;
};

struct ActuatorDampingPlugin final
    : kp::PluginOf<ActuatorDampingPlugin, kp::ImplicitDampingForcePlugin> {
  static constexpr std::string_view kTypePath = type_paths::kActuatorDamping;
  std::string_view name() const override { return "actuator_damping"; }
  bool enabled(const kc::AnySet& model) const override;
  void compute(kp::DampingContext& ctx) const override;
  void union_hook(kp::UnionContext& ctx) const override;
};

using kavelune_core::push_damping_entries;

}  // namespace kavelune_actuator
