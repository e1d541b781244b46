#pragma once
// motion-planner: collision-free, timed joint trajectories for a chain of a
// compiled model, to joint or end-effector goals.
//
// Design note
// -----------
// A query runs start and goal checks, RRT-Connect in joint space,
// shortcutting and time stamping under per-coordinate velocity and
// acceleration limits. End-effector goals become joint goals through IK
// from many seeds (kavelune-ik), ranked and tried in turn. Collision queries
// go to the planner's own checker: the simulator's hierarchy broad phase
// with a chain-scope traversal member and the simulator's narrow phase, on a
// per-call copy of one world.
//
// Determinism: every generator is seeded from the settings per use; nearest
// neighbours are linear scans with ties to the lowest index; the per-seed IK
// runs on the shared pool but each seed writes only its own slot. Equal
// inputs give bitwise equal plans on any thread count.
//
// Rejected: Debian's OMPL. Its RRT-Connect has no goal bias, draws from a
// process-wide generator, searches neighbours in trees and simplifies
// differently, so its plans could not be reproduced seed for seed; the time
// is spent in collision checks, which are ours either way.

#include "motion-planner/collision_checker.h"
#include "motion-planner/path.h"
#include "motion-planner/pipeline.h"
#include "motion-planner/rng.h"
#include "motion-planner/sampling_planner.h"
#include "motion-planner/state_space.h"
#include "motion-planner/time_param.h"
#include "motion-planner/trajectory.h"
