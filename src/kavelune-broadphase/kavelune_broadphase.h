#pragma once
// kavelune-broadphase: the candidate collider pairs of one world step.
//
// Design note
// -----------
// At compile time the builder reads the low-level scene into a flat view
// (nodes: links, then mocap bodies; per collider its node, local pose and
// masks), boxes every collider in its node's frame (inflated by its margin),
// boxes and grids the world link's static colliders once, keeps infinite
// planes apart (they have no box) and picks the cheapest pair-filter set the
// scene needs (masks, ignores, self-collision groups). In every step the
// BroadPhase stage, right after forward kinematics, moves the boxes to the
// world, runs the model's search (bounding-volume hierarchy by default, a
// uniform grid, or brute force) and leaves the filtered pairs, smaller index
// first, in the step workspace for the collision stage.
//
// Threading: the model, its filters and its search are immutable and read by
// every world at once; a search writes only the scratch of the calling
// thread's workspace, which serves every world that thread steps (its entries
// are tagged with the bounds they came from and rebuilt when the next world's
// differ). Bounds from a world's own geometry sizes live in that world's data.
//
// Invariants: the grid and the hierarchy report exactly the pairs brute
// force finds (the hierarchy leaves out pairs within one node, which the
// collision stage skips anyway), in a deterministic order independent of the
// thread; box overlap is
// strict and a NaN never overlaps, so a broken pose drops pairs instead of
// reporting all of them; a warm search allocates nothing.
//
// Rejected: incremental (sweep-and-prune) state kept per world between steps.
// Worlds are stepped by whichever thread is free, and a world's pairs are
// cheap to rebuild from the compiled model's boxes; per-world search state
// would double the memory per world and tie a world to its history.

#include "kavelune-broadphase/builder.h"
#include "kavelune-broadphase/model.h"
#include "kavelune-broadphase/search.h"
#include "kavelune-broadphase/stages.h"
#include "kavelune-broadphase/workspace.h"
