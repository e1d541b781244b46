#pragma once
// Time stamps for a joint path: each segment lasts as long as its slowest
// coordinate needs under a velocity limit and, from rest, an acceleration
// limit. Continuous coordinates are unwrapped so that they move the short
// way and continuously from point to point.

#include <vector>

#include "motion-planner/path.h"
#include "motion-planner/trajectory.h"

namespace motion_planner {

struct TimeParamLimits {
  std::vector<Real> max_velocities;     // per coordinate, rad/s or m/s; ≤ 0 disables
  std::vector<Real> max_accelerations;  // per coordinate, rad/s² or m/s²; ≤ 0 disables

  static TimeParamLimits uniform(std::size_t dofs, Real max_velocity, Real max_acceleration);
};

// Segment time max over moving coordinates of Δ / v_max and √(2Δ / a_max);
// waypoints that need no time are dropped; a stamp that f32 would not
// advance moves to the next float, so stamps always increase.
JointTrajectory time_parameterize(const TimeParamLimits& limits, const JointPath& path,
                                  const JointStateSpace& space);

}  // namespace motion_planner
