#pragma once
// Joint and floating-base actuators: each low actuator drives the dofs of one
// low-level joint through its gear. Explicit entries add gear * f to the
// generalised forces and push their damping implicitly; implicit entries (a
// forcerange and a damping) are bounded constraint rows that solve
// f = x - kv J v' within the force range, x = gain u - stiffness length.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-actuator/low/model.h"
#include "kavelune-actuator/low/pipeline.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_hl {
struct ApparentModel;
}

namespace kavelune_actuator {

// Result of a target kind's build: entries, and per actuator of the group
// its entry range [first, second).
struct ActuatorTargetBuild {
  std::vector<LowActuatorEntry> entries;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

// The mutable parameters of a converted scene actuator.
LowActuatorMutableParams to_mutable_params(const bsd::ActuatorLowParams& p);

// Entries of the joint group's actuators (scene indices `group`). Unknown
// names and invalid parameters are the returned text.
std::expected<ActuatorTargetBuild, std::string> build_joint_targets(
    std::span<const Index> group, std::span<const bsd::Actuator> actuators,
    const kavelune_hl::ApparentModel& apparent, const kc::model::LowPhyScene& scene);

// A low actuator's transmission length: gear . q (rotation vector for a
// ball joint).
Real joint_actuator_length(const kc::model::SceneJoint& joint, std::span<const Real> q,
                           const std::array<float, 3>& gear);

// The damping coefficient of an entry (a ratio of critical for Dampratio).
Real joint_actuator_kv(const LowActuator& e, const LowActuatorMutableParams& p,
                       std::span<const Real> mass_matrix);

void joint_explicit_force(const kc::AnySet& model, const kc::AnySet& data, std::span<Real> forces);
void joint_implicit_damping(kp::DampingContext& ctx);

struct JointActuatorConstraintPlugin final
    : kp::PluginOf<JointActuatorConstraintPlugin, kp::ConstraintPlugin> {
  static constexpr std::string_view kTypePath = type_paths::kJointActuatorConstraint;
  std::string_view name() const override { return "joint_actuator"; }
  bool enabled(const kc::AnySet& model) const override;
  void push_constraints(kp::PushContext& ctx) const override;
  void after_solve(kp::AfterSolveContext& ctx) const override;
};

}  // namespace kavelune_actuator
