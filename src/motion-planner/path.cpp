#include "motion-planner/path.h"

#include "kavel-utils/fatal.h"

namespace motion_planner {

JointPath JointPath::from_waypoints(const std::vector<std::vector<Real>>& wps) {
  JointPath p;
  if (wps.empty()) return p;
  p.dim = wps.front().size();
  if (p.dim == 0) kavel_utils::fatal("non-empty JointPath requires dim > 0");
  p.data.reserve(p.dim * wps.size());
  for (const auto& w : wps) {
    if (w.size() != p.dim) {
      kavel_utils::fatal(
          "assertion `left == right` failed: all JointPath waypoints must have the same "
          "dimensionality\n  left: {}\n right: {}",
          w.size(), p.dim);
    }
    p.data.insert(p.data.end(), w.begin(), w.end());
  }
  return p;
}

std::span<const Real> JointPath::waypoint(std::size_t i) const {
  kavel_utils::check_index(i, waypoint_count(), "waypoint");
  return {data.data() + i * dim, dim};
}

void JointPath::remove_waypoints(std::size_t first, std::size_t end) {
  if (first >= end) return;
  if (end > waypoint_count()) kavel_utils::fatal("waypoint range end {} out of range", end);
  data.erase(data.begin() + std::ptrdiff_t(first * dim), data.begin() + std::ptrdiff_t(end * dim));
}

std::vector<Real> JointPath::segment_lengths(const JointStateSpace& space) const {
  std::vector<Real> out;
  const std::size_t n = waypoint_count();
  for (std::size_t i = 0; i + 1 < n; ++i)
    out.push_back(space.distance(waypoint(i), waypoint(i + 1)));
  return out;
}

}  // namespace motion_planner
