#pragma once
// The planner's joint space: one coordinate per chain position, each with
// its range; unlimited hinges are angles that wrap with period 2π. Every
// joint-space difference of the planner (distance, interpolation, motion
// checks, time stamps) goes through wrapped_difference.

#include <cmath>
#include <span>
#include <vector>

#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/chain.h"
#include "motion-planner/rng.h"

namespace motion_planner {

inline constexpr Real kPi = 3.1415927f;
inline constexpr Real kTwoPi = 6.2831855f;

struct JointBound {
  Real lower = -kPi;
  Real upper = kPi;
  bool continuous = false;  // an unlimited hinge angle
};

// b − a, taken the short way round (d − round(d / 2π) · 2π, half away from
// zero) when the coordinate is continuous.
inline Real wrapped_difference(Real a, Real b, bool continuous) {
  const Real d = b - a;
  return continuous ? d - std::round(d / kTwoPi) * kTwoPi : d;
}

struct JointStateSpace {
  std::vector<JointBound> bounds;

  // Limited joints: their limit range; unlimited hinges: ±π, continuous;
  // unlimited slides: ±π, not wrapping.
  static JointStateSpace from_chain(const kavelune_core::model::LowPhyScene& scene,
                                    const kavelune_hl::Chain& chain);

  std::size_t dof_count() const { return bounds.size(); }
  Real distance(std::span<const Real> a, std::span<const Real> b) const;
  // out = a + t · (b − a) per coordinate; no clamping or re-wrapping.
  void interpolate(std::span<const Real> a, std::span<const Real> b, Real t,
                   std::span<Real> out) const;
  // One draw per coordinate.
  void sample_uniform(PlannerRng& rng, std::span<Real> out) const;
  // Wraps continuous coordinates into [−π, π], clamps the others.
  void enforce_bounds(std::span<Real> q) const;
};

}  // namespace motion_planner
