#include "kavelune-core/testing/double_pendulum.h"

#include <cmath>

#include <Eigen/Dense>

#include "kavelune-core/testing/fixtures.h"

namespace kavelune_core::testing {

model::BuiltScene double_pendulum_scene(const Rod& a, const Rod& b) {
  auto rod = [](model::Index parent, const Vec3& offset, const Rod& r) {
    const Vec3 half(Real(r.t / 2), Real(r.t / 2), Real(r.L / 2));
    return hinge_link(parent, Vec3::UnitY(), offset,
                      box_inertia(Real(r.m), half, Vec3(0, 0, Real(-r.com()))));
  };
  model::SceneBuilder sb;
  const model::Index first = sb.add_link(rod(0, Vec3::Zero(), a));
  sb.add_link(rod(first, Vec3(0, 0, Real(-a.L)), b));
  sb.build_articulations();
  sb.build_dof_link_map();
  return sb.finish();
}

namespace {
struct Coefficients {
  double A, B, k;
};
Coefficients coefficients(const Rod& a, const Rod& b) {
  return {a.m * a.com() * a.com() + a.inertia() + b.m * a.L * a.L,
          b.m * b.com() * b.com() + b.inertia(), b.m * a.L * b.com()};
}
}  // namespace

Eigen::Matrix2d DoublePendulumTruth::mass_matrix(const Eigen::Vector2d& q) const {
  const auto [A, B, k] = coefficients(a, b);
  const double c2 = std::cos(q[1]);
  Eigen::Matrix2d H;
  H << A + B + 2 * k * c2, B + k * c2, B + k * c2, B;
  return H;
}

Eigen::Vector2d DoublePendulumTruth::bias(const Eigen::Vector2d& q,
                                          const Eigen::Vector2d& v) const {
  const double k = coefficients(a, b).k;
  const double s2 = std::sin(q[1]);
  const double g2 = g * b.m * b.com() * std::sin(q[0] + q[1]);
  return {-k * s2 * (2 * v[0] * v[1] + v[1] * v[1]) +
              g * (a.m * a.com() + b.m * a.L) * std::sin(q[0]) + g2,
          k * s2 * v[0] * v[0] + g2};
}

double DoublePendulumTruth::energy(const Eigen::Vector2d& q, const Eigen::Vector2d& v) const {
  const double w1 = g * (a.m * a.com() + b.m * a.L), w2 = g * b.m * b.com();
  const double potential = w1 * (1 - std::cos(q[0])) + w2 * (1 - std::cos(q[0] + q[1]));
  return 0.5 * v.dot(mass_matrix(q) * v) + potential;
}

void DoublePendulumTruth::semi_implicit_euler(Eigen::Vector2d& q, Eigen::Vector2d& v,
                                              double dt) const {
  v += dt * mass_matrix(q).ldlt().solve(-bias(q, v));
  q += dt * v;
}

}  // namespace kavelune_core::testing
