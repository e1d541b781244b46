#pragma once
// JointTrajectory: joint positions at strictly increasing time stamps,
// linear in between; the timed result of a plan.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "motion-planner/rng.h"

namespace motion_planner {

inline constexpr Real kTimeEps = 1.1920929e-7f;

struct TrajectoryPoint {
  std::vector<Real> positions;
  Real time = 0;
};

class JointTrajectory {
 public:
  // Fatal "trajectory must have at least two points" and "time stamps must
  // be strictly increasing" (NaN included).
  explicit JointTrajectory(std::vector<TrajectoryPoint> points);

  Real duration() const { return points_.back().time - points_.front().time; }
  std::size_t num_points() const { return points_.size(); }
  std::size_t dim() const { return points_.empty() ? 0 : points_.front().positions.size(); }
  const std::vector<TrajectoryPoint>& points() const { return points_; }

  // The first segment whose end time is not below t (t clamped), and the
  // fraction along it.
  std::pair<std::size_t, Real> locate(Real t) const;
  void position_at(Real t, std::span<Real> out) const;
  void velocity_at(Real t, std::span<Real> out) const;
  // m + 1 evenly spaced samples, m = min(max_points − 1, max(ceil(D / dt), 1)).
  std::vector<std::vector<Real>> sample_positions(Real sample_dt, std::uint64_t max_points) const;
  std::pair<std::vector<std::vector<Real>>, std::vector<std::vector<Real>>>
  sample_positions_and_velocities(Real sample_dt, std::uint64_t max_points) const;

 private:
  std::vector<Real> sample_times(Real sample_dt, std::uint64_t max_points) const;
  std::vector<TrajectoryPoint> points_;
};

// f32 to unsigned 64 with saturation: NaN and negatives give 0.
std::uint64_t saturating_u64(Real x);

}  // namespace motion_planner
