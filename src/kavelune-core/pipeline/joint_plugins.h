#pragma once
// The built-in plug-ins that act on single joints, and their per-world state.
// Limits and friction loss become constraint rows (with warm starts kept in
// world data); springs, and soft limits without positive damping, become
// explicit forces or accelerations; joint damping becomes implicit damping
// rows.

#include <optional>
#include <string_view>
#include <vector>

#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/plugins.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::pipeline {

// impulse: the last impulse solved for the entry, its next warm start.
// active: whether the entry produced a row in the current step.
struct LimitState {
  Real impulse = 0;
  bool active = false;
};

struct JointLimitData {
  static constexpr std::string_view kTypePath = type_paths::kJointLimitData;
  std::vector<LimitState> dof_limits;        // per DofLimit
  std::vector<LimitState> spherical_limits;  // per SphericalLimit
};

struct FrictionLossLambdas {
  static constexpr std::string_view kTypePath = type_paths::kFrictionLossLambdas;
  std::vector<LimitState> states;  // per dof
};

// Angle and axis of an R3 joint's rotation, and its angular velocity about
// that axis; nothing when the rotation has no axis (identity).
struct SphericalAngle {
  Real theta;
  Vec3 axis;
  Real omega_axis;
};
std::optional<SphericalAngle> spherical_limit_angle(const Real* q, const Real* qd);

// Whether a soft limit with this force model is applied as an explicit force
// (its spring has no positive damping) rather than as a constraint row.
bool limit_is_explicit(const model::ForceDesc& force);

struct JointFrictionConstraint final : PluginOf<JointFrictionConstraint, ConstraintPlugin> {
  static constexpr std::string_view kTypePath = type_paths::kJointFrictionConstraint;
  std::string_view name() const override { return "joint_friction"; }
  bool enabled(const AnySet& model) const override;
  void push_constraints(PushContext& ctx) const override;
  void after_solve(AfterSolveContext& ctx) const override;
};

struct JointLimitConstraint final : PluginOf<JointLimitConstraint, ConstraintPlugin> {
  static constexpr std::string_view kTypePath = type_paths::kJointLimitConstraint;
  std::string_view name() const override { return "joint_limit"; }
  bool enabled(const AnySet& model) const override;
  void push_constraints(PushContext& ctx) const override;
  void after_solve(AfterSolveContext& ctx) const override;
};

struct JointSpringDamperForce final : PluginOf<JointSpringDamperForce, ExplicitForcePlugin> {
  static constexpr std::string_view kTypePath = type_paths::kJointSpringDamperForce;
  std::string_view name() const override { return "joint_spring_damper"; }
  bool enabled(const AnySet& model) const override { return true; }
  void compute(ExplicitForceContext& ctx) const override;
};

struct JointLimitForce final : PluginOf<JointLimitForce, ExplicitForcePlugin> {
  static constexpr std::string_view kTypePath = type_paths::kJointLimitForce;
  std::string_view name() const override { return "joint_limit"; }
  bool enabled(const AnySet& model) const override;
  void compute(ExplicitForceContext& ctx) const override;
};

struct JointDampingPlugin final : PluginOf<JointDampingPlugin, ImplicitDampingForcePlugin> {
  static constexpr std::string_view kTypePath = type_paths::kJointDampingPlugin;
  std::string_view name() const override { return "joint_damping"; }
  bool enabled(const AnySet& model) const override;
  void compute(DampingContext& ctx) const override;
};

}  // namespace kavelune_core::pipeline
