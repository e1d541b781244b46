#pragma once
// kavelune-osc: operational-space control of a chain's end effector.
//
// Design note
// -----------
// For one world the controller turns a tip target (position and rotation
// vector) and a posture into joint torques: a task-space PD law shaped by the
// task-space inertia Λ = (J M⁻¹ Jᵀ)⁺ (or its two decoupled 3 × 3 blocks), a
// posture task projected into the task's null space, and the chain's bias
// forces. It reads what the step left in the world (link poses, dof axes,
// velocities, the inertia stage's mass matrix and bias forces) and computes
// nothing of the world anew; it writes nothing.
//
// Six-row quantities put the three rotational rows first. The user's gains
// come position first and are reordered once, when the settings are built.
//
// With control_ori false the rotational task is dropped: Λ, the null-space
// projector and the wrench are built from the three translational rows only,
// so the end effector's orientation is left to the posture task.
//
// Threading: a computation reads the model, the chain and its world only; any
// number run at once on different worlds. Matrices have compile-time bounds
// (kavelune_ik::kMaxChainDofs), so a computation allocates nothing.

#include <array>
#include <span>

#include "kavelune-ik/chain_dynamics.h"

namespace kavelune_osc {

using kavelune_ik::ChainJacobian;
using kavelune_ik::ChainMatrix;
using kavelune_ik::ChainVector;
using kavelune_ik::IkChain;
using kavelune_ik::Mat3;
using kavelune_ik::Real;
using kavelune_ik::Vec3;
using kavelune_ik::Vec6;
using Mat6 = brevant_math::Mat6;

struct OscOutput {
  ChainVector torques;  // per chain dof, chain order
  Real position_error_norm = 0;
  Real orientation_error_norm = 0;
};

struct OscSolver {
  Vec6 task_kp;                  // rotational gains first: kp[3..6], kp[0..3]
  Vec6 task_kd;                  // 2 · damping_ratio · √task_kp
  std::array<Real, 6> kp{};      // as given: position x, y, z, orientation x, y, z (1/s²)
  Real damping_ratio = 1;        // of the task PD law
  Real nullspace_kp = 10;        // posture stiffness (1/s²); its damping is 2√k
  bool control_ori = true;       // false: position-only task
  bool uncouple_pos_ori = true;  // decoupled rotational and translational Λ blocks

  // No validation: a negative gain gives a NaN damping gain.
  static OscSolver create(const std::array<Real, 6>& kp, Real damping_ratio, Real nullspace_kp,
                          bool control_ori, bool uncouple_pos_ori);

  // r_target is a rotation vector (axis × angle, world).
  OscOutput compute_world(const IkChain& chain, const Vec3& p_target, const Vec3& r_target,
                          std::span<const Real> q_posture,
                          const kavelune_core::AnySet& world) const;
  OscOutput compute(const IkChain& chain, const Vec3& p_target, const Mat3& R_target,
                    std::span<const Real> q_posture, const kavelune_core::AnySet& world) const;
};

// Rodrigues matrix of a unit axis and an angle.
Mat3 rotation_from_axis_angle(const Vec3& axis, Real angle);
// ½ Σ_i (column i of R_current) × (column i of R_desired).
Vec3 orientation_error(const Mat3& R_desired, const Mat3& R_current);
// SVD pseudo-inverses dropping singular values ≤ σ_max · d · ε.
Mat3 pseudo_inverse3(const Mat3& A);
Mat6 pseudo_inverse6(const Mat6& A);

}  // namespace kavelune_osc
