#pragma once
// The row halves of the joint plug-ins (pipeline/joint_plugins.h): limits and
// friction loss become unilateral rows and read their impulses back after the
// solve, so the next step warm-starts from them. The explicit halves (springs,
// and limits whose spring has no positive damping) are the explicit-force
// plug-ins themselves.
//
// The functions take plain views of the world's state so that the plug-in
// wrappers only look components up.

#include <span>

#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/pipeline/joint_plugins.h"

namespace kavelune_core {

namespace model {
struct LowPhyScene;
}
namespace pipeline {
struct AfterSolveContext;
}

struct JointState {
  std::span<const Real> positions;
  std::span<const Real> velocities;
};

// Unilateral rows of the violated dof and spherical limits that take the row
// form; states of entries without a row become inactive.
void joint_limit_push(const model::LowPhyScene& scene, JointState state, Real dt,
                      bool clamp_damping, pipeline::JointLimitData& limits, UnilateralBuffer& rows);
void joint_limit_after_solve(pipeline::JointLimitData& limits,
                             const pipeline::AfterSolveContext& ctx);

// One row per dof of every joint with a positive friction loss. `losses`: the
// world's friction-loss override when present, else the model's.
void joint_friction_push(const model::LowPhyScene& scene, std::span<const Real> losses,
                         JointState state, Real dt, pipeline::FrictionLossLambdas& lambdas,
                         UnilateralBuffer& rows);
void joint_friction_after_solve(pipeline::FrictionLossLambdas& lambdas,
                                const pipeline::AfterSolveContext& ctx);

}  // namespace kavelune_core
