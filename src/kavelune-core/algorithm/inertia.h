#pragma once
// Joint-space inertia by the composite-rigid-body method and bias forces by
// recursive Newton-Euler with zero joint accelerations. Scratch lists come
// from the caller's WorkspacePool, so a warmed-up call allocates nothing.

#include <span>
#include <vector>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_core::algorithm {

// Spatial inertia of a rigid body (or a rigid composite of bodies) about the
// frame origin: [[I, [h]x], [[h]x^T, m 1]]. The composite of rigid bodies is
// again of this form, so ten numbers carry X^T I X exactly.
struct SpatialInertia {
  Mat3 I = Mat3::Zero();
  Vec3 h = Vec3::Zero();
  Real m = 0;

  static SpatialInertia from(const model::LinkInertia& li);
  // (I w + h x v; m v + w x h)
  Vec6 apply(const Vec6& motion) const;
  // X^T (this) X for X the motion transform parent -> child: this inertia,
  // given in the child frame, expressed in the parent frame.
  SpatialInertia to_parent(const SpatialTransform& x) const;
  SpatialInertia& operator+=(const SpatialInertia& o);
};

// Fills every articulation's ndof x ndof block (column-major, both
// triangles) of `mass_matrix`, which must hold mass_matrix_size entries.
void composite_rigid_body_inertia(const model::LowPhyScene& scene,
                                  std::span<const model::LinkInertia> inertias,
                                  std::span<const SpatialTransform> local_poses,
                                  std::span<Real> mass_matrix, kavel_utils::WorkspacePool& pool);

struct BiasInputs {
  std::span<const Real> joint_accelerations;  // per dof (zeros for bias forces)
  const data::LinkKinematics& kinematics;
  std::span<const Vec6> external_forces;  // per link
  Vec6 base_acceleration;                 // (0; -g): gravity as the world link's acceleration
};

void compute_bias_forces(const model::LowPhyScene& scene,
                         std::span<const model::LinkInertia> inertias, const BiasInputs& in,
                         std::vector<Real>& bias_forces, std::vector<Vec6>& accelerations,
                         std::vector<Vec6>& forces);

// S_k . f for the joint's columns, zeros after them.
Vec6 subspace_transpose_times_force(std::span<const Vec6> columns, const Vec6& f);

}  // namespace kavelune_core::algorithm
