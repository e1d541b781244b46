#include "motion-planner/state_space.h"

#include <algorithm>
#include <cmath>

#include "kavel-utils/fatal.h"

namespace motion_planner {

namespace km = kavelune_core::model;

JointStateSpace JointStateSpace::from_chain(const km::LowPhyScene& scene,
                                            const kavelune_hl::Chain& chain) {
  JointStateSpace s;
  for (km::Index link : chain.links) {
    const km::SceneJoint& j = scene.joints.at(scene.links.at(link).joint);
    for (km::Index k = 0; k < j.pos_count(); ++k) {
      JointBound b;
      if (j.limit >= 0) {
        const km::DofLimit& lim = scene.dof_limits.at(std::size_t(j.limit));
        b = {lim.lower, lim.upper, false};
      } else {
        b.continuous = j.kind == km::JointKind::Hinge;
      }
      s.bounds.push_back(b);
    }
  }
  return s;
}

Real JointStateSpace::distance(std::span<const Real> a, std::span<const Real> b) const {
  const std::size_t n = std::min({a.size(), b.size(), bounds.size()});
  Real sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Real d = wrapped_difference(a[i], b[i], bounds[i].continuous);
    sum += d * d;
  }
  return std::sqrt(sum);
}

void JointStateSpace::interpolate(std::span<const Real> a, std::span<const Real> b, Real t,
                                  std::span<Real> out) const {
  const std::size_t n = bounds.size();
  if (a.size() < n || b.size() < n || out.size() < n) {
    kavel_utils::fatal("index out of bounds: interpolation over {} coordinates", n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = wrapped_difference(a[i], b[i], bounds[i].continuous) * t + a[i];
  }
}

void JointStateSpace::sample_uniform(PlannerRng& rng, std::span<Real> out) const {
  const std::size_t n = std::min(bounds.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = rng.uniform_f32_inclusive(bounds[i].lower, bounds[i].upper);
  }
}

void JointStateSpace::enforce_bounds(std::span<Real> q) const {
  const std::size_t n = std::min(bounds.size(), q.size());
  for (std::size_t i = 0; i < n; ++i) {
    const JointBound& b = bounds[i];
    if (b.continuous) {
      Real r = std::fmod(q[i], kTwoPi);
      if (r > kPi) {
        r -= kTwoPi;
      } else if (r < -kPi) {
        r += kTwoPi;
      }
      q[i] = r;
    } else {
      if (!(b.lower <= b.upper)) {
        kavel_utils::fatal("min > max, or either was NaN. min = {}, max = {}", b.lower, b.upper);
      }
      q[i] = std::clamp(q[i], b.lower, b.upper);
    }
  }
}

}  // namespace motion_planner
