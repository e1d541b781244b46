#include "motion-planner/time_param.h"

#include <cmath>
#include <limits>

#include "kavel-utils/fatal.h"

namespace motion_planner {

TimeParamLimits TimeParamLimits::uniform(std::size_t dofs, Real v, Real a) {
  return {std::vector<Real>(dofs, v), std::vector<Real>(dofs, a)};
}

JointTrajectory time_parameterize(const TimeParamLimits& limits, const JointPath& path,
                                  const JointStateSpace& space) {
  if (path.waypoint_count() == 0) kavel_utils::fatal("cannot parameterize an empty path");
  const std::size_t n = space.dof_count();
  if (limits.max_velocities.size() != n) {
    kavel_utils::fatal("max_velocities length must match number of DOFs\n  left: {}\n right: {}",
                       limits.max_velocities.size(), n);
  }
  if (limits.max_accelerations.size() != n) {
    kavel_utils::fatal("max_accelerations length must match number of DOFs\n  left: {}\n right: {}",
                       limits.max_accelerations.size(), n);
  }
  if (path.dim != n) {
    kavel_utils::fatal("index out of bounds: the len is {} but the index is {}", path.dim, n);
  }
  std::vector<TrajectoryPoint> points;
  const auto w0 = path.waypoint(0);
  std::vector<Real> prev(w0.begin(), w0.end());
  points.push_back({prev, 0.0f});
  Real t = 0;
  std::vector<Real> cur(n);
  for (std::size_t i = 1; i < path.waypoint_count(); ++i) {
    const auto w = path.waypoint(i);
    for (std::size_t k = 0; k < n; ++k) {
      cur[k] =
          space.bounds[k].continuous ? wrapped_difference(prev[k], w[k], true) + prev[k] : w[k];
    }
    Real seg = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const Real d = std::abs(cur[k] - prev[k]);
      if (d < kTimeEps) continue;
      if (limits.max_velocities[k] > 0) seg = std::fmax(seg, d / limits.max_velocities[k]);
      if (limits.max_accelerations[k] > 0) {
        seg = std::fmax(seg, std::sqrt(2 * d / limits.max_accelerations[k]));
      }
    }
    if (seg == 0 || std::isnan(seg)) continue;
    Real next = t + seg;
    // A segment shorter than half a float step at t would not advance the
    // clock; stamps must increase strictly.
    if (!(next > t)) next = std::nextafter(t, std::numeric_limits<Real>::infinity());
    t = next;
    points.push_back({cur, t});
    prev = cur;
  }
  if (points.size() == 1) points.push_back({points.front().positions, 0.0f + kTimeEps});
  return JointTrajectory(std::move(points));
}

}  // namespace motion_planner
