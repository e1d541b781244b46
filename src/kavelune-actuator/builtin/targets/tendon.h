#pragma once
// Tendon actuators: one low actuator per actuator, acting along the tendon's
// length L with Jacobian gear[0] x the tendon's node weights. Explicit ones
// add J f and push their damping implicitly (joining the tendon's
// articulations into one mass group); implicit ones are bounded rows
// ("tendon_actuator"), as joint actuators are.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-actuator/builtin/targets/joint.h"

namespace kavelune_actuator {

// The warm starts of the implicit tendon actuators' rows, in the order of
// the tendon group's implicit list.
struct TendonActuatorConstraintData {
  static constexpr std::string_view kTypePath =
      "zozoruze_zorezedi::builtin::targets::tendon::TendonActuatorConstraintData";
  RowSlots slots;
};

std::expected<ActuatorTargetBuild, std::string> build_tendon_targets(
    std::span<const Index> group, std::span<const bsd::Actuator> actuators,
    const kc::AnySet& model);

void tendon_explicit_force(const kc::AnySet& model, const kc::AnySet& data, std::span<Real> forces);
void tendon_implicit_damping(kp::DampingContext& ctx);
void tendon_actuator_union(kp::UnionContext& ctx);

struct TendonActuatorConstraintPlugin final
    : kp::PluginOf<TendonActuatorConstraintPlugin, kp::ConstraintPlugin> {
  static constexpr std::string_view kTypePath = type_paths::kTendonActuatorConstraint;
  std::string_view name() const override { return "tendon_actuator"; }
  bool enabled(const kc::AnySet& model) const override;
  void prepare(kp::UnionContext& ctx) const override;
  void push_constraints(kp::PushContext& ctx) const override;
  void after_solve(kp::AfterSolveContext& ctx) const override;
};

}  // namespace kavelune_actuator
