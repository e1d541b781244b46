#pragma once
// kavelune-core: the mechanics of one world step, without collision.
//
// Design note
// -----------
// Everything the simulator knows lives in three type-keyed sets (AnySet): the
// compiled model (LowPhyScene, options, materials, the stage graphs), one data
// set per world (positions, velocities, poses, reports) and one workspace set
// per thread (the scratch of a step). A step is a StageGraph: small stateless
// stages, ordered once by their declared dependencies, each reading the model,
// writing its world's data and using its thread's workspace. Stages are
// plain data transforms; libraries above (broad phase, contacts, the runtime)
// add their own stages and constraint plug-ins to the same graphs instead of
// calling into the core.
//
// The step after forward kinematics and the joint-space inertia: constraint
// plug-ins (joint limits, friction loss, contacts from kavelune-collision)
// join articulations into islands and mass groups (UnionStage), push their
// rows (BuildConstraints), and the island assembly lays rows, mass-matrix
// blocks and dofs out island by island; SolveConstraints solves each island
// (solver/), copies the results back, integrates, and returns the impulses to
// the plug-ins as next step's warm starts.
//
// Threading: the model set and the graphs are read by every thread at once
// and written only between steps; a world is stepped by one thread at a time
// with that thread's workspace; only the islanded solve fans out to the
// shared pool, and its result does not depend on the thread count (islands
// are independent and each is solved the same way whichever thread runs it).
//
// Invariants: links are in tree order (parents first), so every articulation,
// its positions and its dofs are contiguous; every component has one type
// path (type_paths.h), whose hash is its identity; a warmed-up step allocates
// nothing (buffers keep their capacity, scratch comes from the workspace);
// broken invariants are fatal with fixed texts, and failed calls change
// nothing.
//
// Rejected: a world object with virtual subsystems. Type-keyed sets let a
// library add components and stages the core has never heard of, make a world
// copy a set copy, and keep hot arrays flat; the price is a hash lookup per
// component per stage, which the stage pays once per run.

#include "kavelune-core/anyset.h"
#include "kavelune-core/stage.h"
#include "kavelune-core/stage_graph.h"
#include "kavelune-core/type_paths.h"
