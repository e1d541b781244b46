#pragma once
// Adhesion actuators: a link pulls what it touches. Each step the force f of
// the actuator is shared equally among the current contacts of the link's
// colliders and applied along each contact's normal, drawing the two sides
// together. Always explicit; no damping and no constraint rows.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-actuator/builtin/targets/joint.h"

namespace kavelune_actuator {

// The colliders of adhesion target i: colliders[offsets[i] .. offsets[i+1]).
struct AdhesionTargets {
  static constexpr std::string_view kTypePath =
      "zozoruze_zorezedi::builtin::targets::adhesion::AdhesionTargets";
  std::vector<Index> offsets{0};
  std::vector<Index> colliders;
};

std::expected<ActuatorTargetBuild, std::string> build_adhesion_targets(
    std::span<const Index> group, std::span<const bsd::Actuator> actuators,
    const kavelune_hl::ApparentModel& apparent, AdhesionTargets& targets);

void adhesion_explicit_force(const kp::ExplicitForceContext& ctx);

}  // namespace kavelune_actuator
