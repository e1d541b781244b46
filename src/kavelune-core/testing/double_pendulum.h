#pragma once
// A planar double pendulum of two rods with distributed mass, as a scene and
// as its closed-form equations of motion (Lagrange, in double precision), so
// tests can hold the core's inertia, bias and steps against an independent
// derivation.
//
// Both hinges turn about y; each rod hangs from its hinge along -z with its
// centre of mass halfway down. q2 is the angle of rod 2 relative to rod 1.

#include <Eigen/Core>

#include "kavelune-core/model/scene_builder.h"

namespace kavelune_core::testing {

// Mass m, length L, square section of side t.
struct Rod {
  double m, L, t;
  double com() const { return L / 2; }
  double inertia() const { return m * (L * L + t * t) / 12; }  // about y through the centre
};

model::BuiltScene double_pendulum_scene(const Rod& a, const Rod& b);

//   T = A q1'^2 / 2 + B (q1' + q2')^2 / 2 + k cos q2 q1' (q1' + q2'),
//   V = -g (m1 c1 + m2 L1) cos q1 - g m2 c2 cos(q1 + q2),
// A = m1 c1^2 + J1 + m2 L1^2, B = m2 c2^2 + J2, k = m2 L1 c2.
struct DoublePendulumTruth {
  Rod a, b;
  double g = 9.81;

  Eigen::Matrix2d mass_matrix(const Eigen::Vector2d& q) const;
  // Coriolis, centrifugal and gravity forces: H q'' = tau - bias.
  Eigen::Vector2d bias(const Eigen::Vector2d& q, const Eigen::Vector2d& v) const;
  // Kinetic plus potential energy, zero when hanging at rest.
  double energy(const Eigen::Vector2d& q, const Eigen::Vector2d& v) const;
  // One semi-implicit Euler step: v += dt H^-1 (-bias(q, v)), then q += dt v.
  void semi_implicit_euler(Eigen::Vector2d& q, Eigen::Vector2d& v, double dt) const;
};

}  // namespace kavelune_core::testing
