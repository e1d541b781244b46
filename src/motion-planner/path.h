#pragma once
// JointPath: the planner's geometric result, waypoints of `dim` coordinates
// stored one after another, without timing.

#include <span>
#include <vector>

#include "motion-planner/state_space.h"

namespace motion_planner {

struct JointPath {
  std::vector<Real> data;
  std::size_t dim = 0;

  // Fatal "non-empty JointPath requires dim > 0" for an empty first
  // waypoint, "all JointPath waypoints must have the same dimensionality"
  // for a mismatch.
  static JointPath from_waypoints(const std::vector<std::vector<Real>>& waypoints);

  std::size_t waypoint_count() const { return dim == 0 ? 0 : data.size() / dim; }
  std::span<const Real> waypoint(std::size_t i) const;
  // Removes waypoints [first, end), keeping the order of the rest.
  void remove_waypoints(std::size_t first, std::size_t end);
  std::vector<Real> segment_lengths(const JointStateSpace& space) const;
};

}  // namespace motion_planner
