// Row-producing halves of the joint plug-ins: look the world's components up
// and hand them to the row functions of constraint/joint and damping/.

#include "kavelune-core/constraint/joint/joint_constraints.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/damping/damping_plugin.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/model/world_override.h"
#include "kavelune-core/pipeline/joint_plugins.h"

namespace kavelune_core::pipeline {

namespace {
JointState joint_state(const AnySet& data) {
  const auto& dofs = data.get<data::DofKinematics>();
  return {dofs.dof_pos, dofs.dof_vel};
}
}  // namespace

void JointFrictionConstraint::push_constraints(PushContext& ctx) const {
  const auto& scene = ctx.model.get<model::LowPhyScene>();
  // A world's own friction losses replace the model's.
  const auto* losses = model::override_or_model<model::JointFrictionLosses>(ctx.model, ctx.data);
  if (losses == nullptr) losses = &ctx.model.get<model::JointFrictionLosses>();  // fatal: absent
  joint_friction_push(scene, losses->items, joint_state(ctx.data), ctx.timestep,
                      ctx.data.get_mut<FrictionLossLambdas>(), ctx.unilateral);
}

void JointFrictionConstraint::after_solve(AfterSolveContext& ctx) const {
  joint_friction_after_solve(ctx.data.get_mut<FrictionLossLambdas>(), ctx);
}

void JointLimitConstraint::push_constraints(PushContext& ctx) const {
  const auto& scene = ctx.model.get<model::LowPhyScene>();
  const bool clamp = ctx.model.get<model::Options>().safty_damping_clamp;
  joint_limit_push(scene, joint_state(ctx.data), ctx.timestep, clamp,
                   ctx.data.get_mut<JointLimitData>(), ctx.unilateral);
}

void JointLimitConstraint::after_solve(AfterSolveContext& ctx) const {
  joint_limit_after_solve(ctx.data.get_mut<JointLimitData>(), ctx);
}

void JointDampingPlugin::compute(DampingContext& ctx) const {
  joint_damping_compute(ctx.push);
}

}  // namespace kavelune_core::pipeline
