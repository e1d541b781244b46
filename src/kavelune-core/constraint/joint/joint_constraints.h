#pragma once
// Constraints and forces on single joints: limits and friction loss become
// unilateral rows and read their impulses back after the solve (the next step
// warm-starts from them); springs, and limits whose spring has no positive
// damping, become explicit forces or accelerations.
//
// The functions take plain views of the world's state so that the plug-in
// wrappers only look components up.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/constraint/force_desc.h"

namespace kavelune_core {

namespace model {
struct LowPhyScene;
}
namespace pipeline {
struct AfterSolveContext;
}
using pipeline::AfterSolveContext;

// Per limited entry: the last impulse solved for it (the warm start of its next
// row) and whether it produced a row in this step. An inactive entry keeps its
// impulse.
struct LimitState {
  Real impulse = 0;
  bool active = false;
};

struct JointLimitData {
  static constexpr std::string_view kTypePath =
      "kavelune_core::pipeline::constraints::joint::limit::JointLimitData";
  std::vector<LimitState> dof_limits;
  std::vector<LimitState> spherical_limits;

  static JointLimitData for_scene(const model::LowPhyScene& scene);
};

struct FrictionLossLambdas {
  static constexpr std::string_view kTypePath =
      "kavelune_core::pipeline::constraints::joint::frictionloss::FrictionLossLambdas";
  std::vector<LimitState> dofs;

  static FrictionLossLambdas for_scene(const model::LowPhyScene& scene);
};

// Whether a limit with this force model becomes a row (else an explicit force).
bool limit_takes_row_form(const ForceDesc& force);

// Angle and axis of an R3 joint's rotation, and the angular velocity about the
// axis; nothing at the identity orientation (no axis).
struct SphericalAngle {
  Real theta = 0;
  Real axis[3] = {0, 0, 0};
  Real omega_axis = 0;
};
std::optional<SphericalAngle> spherical_limit_angle(std::span<const Real> q,
                                                    std::span<const Real> v, uint64_t pos_index,
                                                    uint64_t vel_index);

struct JointState {
  std::span<const Real> positions;
  std::span<const Real> velocities;
};

void joint_limit_push(const model::LowPhyScene& scene, JointState state, Real dt,
                      bool clamp_damping, JointLimitData& limits, UnilateralBuffer& rows);
void joint_limit_after_solve(JointLimitData& limits, const AfterSolveContext& ctx);

// `losses`: the world's friction-loss override when present, else the model's.
void joint_friction_push(const model::LowPhyScene& scene, std::span<const Real> losses,
                         JointState state, Real dt, FrictionLossLambdas& lambdas,
                         UnilateralBuffer& rows);
void joint_friction_after_solve(FrictionLossLambdas& lambdas, const AfterSolveContext& ctx);

// Explicit forms, adding into per-dof force and acceleration arrays.
void joint_spring_damper_force(const model::LowPhyScene& scene, JointState state,
                               std::span<Real> force, std::span<Real> acceleration);
void joint_limit_explicit_force(const model::LowPhyScene& scene, JointState state,
                                std::span<Real> force, std::span<Real> acceleration);

}  // namespace kavelune_core
