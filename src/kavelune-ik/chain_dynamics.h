#pragma once
// A chain's share of a world's joint-space dynamics: the block of the
// articulation inertia matrix at the chain's dofs and the bias forces there,
// as the step's inertia stage last left them in InertiaMatrixBiasForce.

#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-ik/chain_kinematics.h"

namespace kavelune_ik {

// M[i][j] = block[(d_i − first) + (d_j − first) · m] of the articulation
// holding the chain's first link; a dof outside that block is fatal
// "Matrix index out of bounds.".
void gather_chain_inertia(const IkChain& chain,
                          const kavelune_core::pipeline::InertiaMatrixBiasForce& inertia,
                          ChainMatrix& M);
void gather_chain_bias(const IkChain& chain,
                       const kavelune_core::pipeline::InertiaMatrixBiasForce& inertia,
                       ChainVector& b);

// The world's positions and velocities at the chain's coordinates and dofs.
void gather_chain_positions(const IkChain& chain, const kavelune_core::AnySet& world,
                            ChainVector& q);
void gather_chain_velocities(const IkChain& chain, const kavelune_core::AnySet& world,
                             ChainVector& qd);

// The world's tip Jacobian (from its dof world axes) at point P.
void world_point_jacobian(const IkChain& chain, const kavelune_core::AnySet& world, const Vec3& P,
                          ChainJacobian& J);

}  // namespace kavelune_ik
