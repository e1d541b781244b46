#pragma once
// RRT-Connect in the chain's joint space and the random shortcutting that
// follows it. Both seed a fresh generator from their settings on every call,
// scan trees linearly (ties to the lowest index) and keep their trees and
// scratch in the call's CollisionState, so equal inputs give equal paths and
// the several searches of one call reuse one storage.

#include <cstdint>
#include <optional>
#include <span>

#include "motion-planner/collision_checker.h"
#include "motion-planner/path.h"

namespace motion_planner {

struct SamplingPlannerSettings {
  std::uint64_t max_iterations = 5000;  // iterations before giving up
  std::uint64_t seed = 42;              // the search generator's seed
  Real step_size = 0.1f;                // longest tree edge (joint-space distance), > 0
  Real goal_bias = 0.05f;               // probability of targeting the goal, [0, 1]
  Real motion_resolution = 0.05f;       // of every motion check
};

struct SimplifierSettings {
  std::uint64_t max_iterations = 100;  // shortcut attempts
  std::uint64_t seed = 42;             // independent of the search's
  Real motion_resolution = 0.05f;
};

// A path from start to goal, nothing when there is none within the budget
// (or start or goal collides), or a checker error.
CheckResult<std::optional<JointPath>> rrt_connect(
    const SamplingPlannerSettings& settings, const PlanningContext& ctx,
    std::span<const Real> start, std::span<const Real> goal, const JointStateSpace& space,
    const CollisionChecker& checker, CollisionState& state);

// Shortens `path` in place: random pairs of non-adjacent waypoints joined
// when the straight motion between them is free. First and last stay.
CheckResult<void> simplify_path(const SimplifierSettings& settings, const PlanningContext& ctx,
                                JointPath& path, const JointStateSpace& space,
                                const CollisionChecker& checker, CollisionState& state);

}  // namespace motion_planner
