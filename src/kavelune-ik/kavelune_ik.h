#pragma once
// kavelune-ik: inverse kinematics of a kinematic chain of a compiled model.
//
// Design note
// -----------
// A chain (kavelune_hl::Chain) names the low-level links and dofs between a
// start link and an end link. The solvers evaluate that chain for trial
// positions with the step's own joint motions and frame composition, starting
// from the frame the chain hangs from, so that positions they return put the
// tip where they saw it once written into a world. Worlds are never written:
// a world contributes only the base frame and the start positions.
//
// Threading: the chain, scene and model are read-only and shared; a solve
// runs on one thread and takes its scratch (positions, frame lists, dof
// axes) from that thread's WorkspacePool, so many worlds solve at once
// without locks and a warmed thread allocates nothing. All matrices have a
// compile-time bound of kMaxChainDofs columns for the same reason.
//
// Invariants: a solve never returns positions outside the joint limits it
// clamped to; the reported residual is the (weighted) error norm of exactly
// the returned positions.
//
// Rejected: computing the Jacobian from the world's DofWorldAxes. A solve
// moves the chain many times per world; re-running the world's full forward
// pass for every trial would touch every link of the scene, where the chain
// evaluation touches only the chain's links.

#include "kavelune-ik/chain_dynamics.h"
#include "kavelune-ik/chain_kinematics.h"
#include "kavelune-ik/solvers.h"
