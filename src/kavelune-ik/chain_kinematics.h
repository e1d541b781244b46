#pragma once
// The kinematic model the IK solvers iterate on: a chain of a compiled
// model evaluated for trial joint positions, its tip Jacobian, the joint
// limit clamp and the two frames every solve fixes before it starts.
//
// The evaluation composes the same joint motions and link frames as the
// step's forward kinematics (kavelune_core::data::joint_motion and
// SpatialTransform::then), in the same order, so a solution written back into
// a world puts the tip exactly where the solver saw it. Frames are
// SpatialTransforms: E maps world coordinates into the link's, r is the link
// origin in the world.

#include <cstdint>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/spatial.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/chain.h"
#include "kavelune-hl/model/pose.h"

namespace kavelune_ik {

using kavel_utils::Real;
using kavelune_core::SpatialTransform;
using kavelune_hl::Pose;
using Vec3 = brevant_math::Vec3;
using Vec6 = brevant_math::Vec6;
using Mat3 = brevant_math::Mat3;
using Quat = brevant_math::Quat;

// Largest chain the solvers take: every matrix has this compile-time bound,
// so a solve never allocates. A longer chain is refused (fatal).
inline constexpr int kMaxChainDofs = 32;

using ChainJacobian = Eigen::Matrix<Real, 6, Eigen::Dynamic, Eigen::ColMajor, 6, kMaxChainDofs>;
using ChainVector = Eigen::Matrix<Real, Eigen::Dynamic, 1, Eigen::ColMajor, kMaxChainDofs, 1>;
using ChainMatrix = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor,
                                  kMaxChainDofs, kMaxChainDofs>;

// The one matrix-to-quaternion conversion (trace method, largest diagonal
// branch otherwise), normalised. The sign carries no meaning.
Quat quat_from_matrix(const Mat3& R);

// Rotation vector (axis times angle in [0, pi]) of q_goal ⊗ conj(q_cur), the
// world-frame rotation carrying the current orientation onto the goal, the
// short way round.
Vec3 rotation_vector(const Quat& q_goal, const Quat& q_cur);

// Read-only bundle of what a chain solve needs from a compiled model.
struct IkChain {
  const kavelune_core::AnySet& model;
  const kavelune_core::model::LowPhyScene& scene;
  const kavelune_hl::ApparentModel& apparent;
  const kavelune_hl::Chain& chain;

  // Fatal when the chain has more dofs than kMaxChainDofs.
  static IkChain of(const kavelune_core::AnySet& model, const kavelune_hl::Chain& chain);

  std::size_t num_dofs() const { return chain.dof_vel_indices.size(); }
  std::size_t num_positions() const { return chain.dof_pos_indices.size(); }
};

// The frame the chain hangs from (the low-level link carrying the start
// link's parent) and the tip in the last chain link's frame.
struct SolverFrames {
  SpatialTransform base;
  Pose tip;
};

// `parent_frame` is Chain::base_transform of a world (the start link's
// parent's frame, offset included, or the identity).
SolverFrames solver_frames(const IkChain& chain, const kavelune_hl::RigidTransform& parent_frame);

// The base frame read straight from a world's GlobalTransforms: bit-equal to
// what the step computed for the carrying link.
SolverFrames solver_frames(const IkChain& chain, const kavelune_core::AnySet& world);

// One evaluation: a world frame per chain link and six numbers per chain dof
// (world angular axis, then its linear part referred to the world origin).
// Both buffers come from the thread's pool and go back when dropped.
struct ChainKinematics {
  kavel_utils::Pooled<std::vector<SpatialTransform>> frames;
  kavel_utils::Pooled<std::vector<Real>> axes;

  // Last link frame composed with the tip offset.
  Pose tip_pose(const Pose& tip) const;
};

ChainKinematics chain_forward_kinematics(const IkChain& chain, std::span<const Real> positions,
                                         const SpatialTransform& base,
                                         kavel_utils::WorkspacePool& pool);

// 6 x n Jacobian of the world point P rigidly attached to the last link:
// column j is (w_j, v_j + w_j x P).
void point_jacobian(std::span<const Real> axes, const Vec3& P, ChainJacobian& out);

// Clamps positions into the chain joints' limits; NaN stays NaN. Fatal when
// a limit is inverted or NaN, or the vector does not match the chain.
void clamp_to_joint_limits(const IkChain& chain, std::span<Real> positions);

}  // namespace kavelune_ik
