#include "motion-planner/trajectory.h"

#include <algorithm>
#include <cmath>

#include "kavel-utils/fatal.h"

namespace motion_planner {

std::uint64_t saturating_u64(Real x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551616.0f) return ~std::uint64_t{0};
  return std::uint64_t(x);
}

JointTrajectory::JointTrajectory(std::vector<TrajectoryPoint> points) : points_(std::move(points)) {
  if (points_.size() < 2) kavel_utils::fatal("trajectory must have at least two points");
  for (std::size_t i = 1; i < points_.size(); ++i) {
    if (!(points_[i].time > points_[i - 1].time)) {
      kavel_utils::fatal("time stamps must be strictly increasing");
    }
  }
}

std::pair<std::size_t, Real> JointTrajectory::locate(Real t) const {
  const Real t0 = points_.front().time, t1 = points_.back().time;
  t = std::clamp(t, t0, t1);
  std::size_t seg = 0;
  if (points_.size() > 2) {
    std::size_t lo = 0, hi = points_.size() - 2;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (t > points_[mid + 1].time) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    seg = lo;
  }
  const Real span = points_[seg + 1].time - points_[seg].time;
  return {seg, span > 0 ? (t - points_[seg].time) / span : Real(0)};
}

void JointTrajectory::position_at(Real t, std::span<Real> out) const {
  const auto [i, s] = locate(t);
  const auto& a = points_[i].positions;
  const auto& b = points_[i + 1].positions;
  if (out.size() > a.size() || out.size() > b.size()) {
    kavel_utils::fatal("index out of bounds: the len is {} but the index is {}", a.size(),
                       out.size() - 1);
  }
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = a[j] + (b[j] - a[j]) * s;
}

void JointTrajectory::velocity_at(Real t, std::span<Real> out) const {
  const auto [i, s] = locate(t);
  const auto& a = points_[i].positions;
  const auto& b = points_[i + 1].positions;
  const Real span = points_[i + 1].time - points_[i].time;
  if (!(span > 0)) {
    std::fill(out.begin(), out.end(), Real(0));
    return;
  }
  if (out.size() > a.size() || out.size() > b.size()) {
    kavel_utils::fatal("index out of bounds: the len is {} but the index is {}", a.size(),
                       out.size() - 1);
  }
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = (b[j] - a[j]) / span;
}

std::vector<Real> JointTrajectory::sample_times(Real sample_dt, std::uint64_t max_points) const {
  if (!(std::isfinite(sample_dt) && sample_dt > 0)) {
    kavel_utils::fatal("sample_dt must be finite and positive");
  }
  if (max_points == 0) kavel_utils::fatal("max_points must be positive");
  const Real t0 = points_.front().time, t1 = points_.back().time;
  if (max_points == 1) return {t0};
  const Real D = t1 - t0;
  if (D <= kTimeEps) return {t0, t1};
  const std::uint64_t m = std::min(
      max_points - 1, std::max<std::uint64_t>(saturating_u64(std::ceil(D / sample_dt)), 1));
  std::vector<Real> times;
  for (std::uint64_t k = 0; k <= m; ++k) {
    times.push_back(k == m ? t1 : (Real(k) / Real(m)) * D + t0);
  }
  return times;
}

std::vector<std::vector<Real>> JointTrajectory::sample_positions(Real sample_dt,
                                                                 std::uint64_t max_points) const {
  std::vector<std::vector<Real>> out;
  for (Real t : sample_times(sample_dt, max_points)) {
    std::vector<Real> q(dim());
    position_at(t, q);
    out.push_back(std::move(q));
  }
  return out;
}

std::pair<std::vector<std::vector<Real>>, std::vector<std::vector<Real>>>
JointTrajectory::sample_positions_and_velocities(Real sample_dt, std::uint64_t max_points) const {
  std::pair<std::vector<std::vector<Real>>, std::vector<std::vector<Real>>> out;
  for (Real t : sample_times(sample_dt, max_points)) {
    std::vector<Real> q(dim()), v(dim());
    position_at(t, q);
    velocity_at(t, v);
    out.first.push_back(std::move(q));
    out.second.push_back(std::move(v));
  }
  return out;
}

}  // namespace motion_planner
