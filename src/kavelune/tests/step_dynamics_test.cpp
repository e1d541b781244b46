// Whole steps against the mechanics they integrate: one step of a double
// pendulum against a hand-computed semi-implicit Euler step, its energy
// drift against an independent integrator of the same scheme, torque-free
// rotation of an asymmetric free body and the precession of a spinning top.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <Eigen/Geometry>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/testing/double_pendulum.h"
#include "kavelune-core/testing/fixtures.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

using namespace kavelune_core;
namespace fx = kavelune_core::testing;
using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector2d;
using Eigen::Vector3d;

namespace {

constexpr double kG = 9.81;

struct Sim {
  AnySet model;
  AnySet world;
  Sim(model::BuiltScene built, const model::Options& o)
      : model(kavelune::testing::make_step_model(std::move(built), o)),
        world(model::new_world_data(model)) {}
  data::DofKinematics& dofs() { return world.get_mut<data::DofKinematics>(); }
  void step() { kavelune::step_world(model, world); }
  double pos(std::size_t i) { return dofs().dof_pos.at(i); }
  double vel(std::size_t i) { return dofs().dof_vel.at(i); }
  // Positions and velocities of the two hinges.
  Vector2d q2() { return {pos(0), pos(1)}; }
  Vector2d v2() { return {vel(0), vel(1)}; }
  // The stored (x, y, z, w) quaternion starting at position p.
  Quaterniond turn(std::size_t p) {
    return Quaterniond(pos(p + 3), pos(p), pos(p + 1), pos(p + 2));
  }
  void set_turn(std::size_t p, const Quaterniond& r) {
    const double xyzw[4] = {r.x(), r.y(), r.z(), r.w()};
    for (int k = 0; k < 4; ++k) dofs().dof_pos.at(p + k) = Real(xyzw[k]);
  }
  void set_vel(std::size_t v, const Vector3d& w) {
    for (int k = 0; k < 3; ++k) dofs().dof_vel.at(v + k) = Real(w[k]);
  }
};

model::Options with_dt(double dt, bool gravity = true) {
  model::Options o;
  o.timestep = Real(dt);
  o.disable_gravity = !gravity;
  return o;
}

// The demo's double pendulum: two 1 m, 1 kg rods.
const fx::DoublePendulumTruth kRods{{1, 1, 0.04}, {1, 1, 0.04}};

}  // namespace

// The step's order of updates: the bias at the start-of-step state, then the
// velocity, then the positions with the new velocity. Unequal rods, and a
// state where Coriolis, centrifugal and gravity terms all matter.
TEST(StepDynamics, DoublePendulumStepIsSemiImplicitEuler) {
  const fx::DoublePendulumTruth truth{{1.3, 1.0, 0.04}, {0.8, 0.7, 0.06}};
  const double dt = 0.01;
  Sim sim(fx::double_pendulum_scene(truth.a, truth.b), with_dt(dt));
  Vector2d q(0.4, -1.1), v(2.0, -3.0);
  for (int k = 0; k < 2; ++k) {
    sim.dofs().dof_pos[k] = Real(q[k]);
    sim.dofs().dof_vel[k] = Real(v[k]);
  }
  const Vector2d v0 = v;
  truth.semi_implicit_euler(q, v, dt);
  sim.step();
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(sim.vel(k), v[k], 2e-5 * v.norm()) << k;
    EXPECT_NEAR(sim.pos(k), q[k], 2e-6) << k;
    EXPECT_NEAR(sim.dofs().dof_acc[k], (v[k] - v0[k]) / dt, 2e-3 * (v - v0).norm() / dt) << k;
  }
}

// Semi-implicit Euler in joint velocities is first order, and with an
// inertia that changes with q (unlike the single pendulum's) it is not
// symplectic: the energy of a double pendulum released horizontal drifts
// upwards in proportion to dt. The core must show exactly the drift of an
// independent double-precision integrator of the same scheme on the
// closed-form equations, follow the same trajectory, and halve its drift
// when dt halves.
TEST(StepDynamics, DoublePendulumEnergyDriftIsThatOfTheFirstOrderScheme) {
  const double seconds = 2;
  double drift[3];
  const double steps[] = {0.01, 0.005, 0.0025};
  for (int i = 0; i < 3; ++i) {
    const double dt = steps[i];
    SCOPED_TRACE(::testing::Message() << "dt " << dt);
    Sim sim(fx::double_pendulum_scene(kRods.a, kRods.b), with_dt(dt));
    Vector2d q(std::numbers::pi / 2, 0), v(0, 0);
    sim.dofs().dof_pos[0] = Real(q[0]);
    const double e0 = kRods.energy(q, v);  // 2 g: both rods' centres rise to the hinge
    double core_peak = 0, ref_peak = 0;
    for (long n = std::lround(seconds / dt); n > 0; --n) {
      sim.step();
      kRods.semi_implicit_euler(q, v, dt);
      core_peak = std::max(core_peak, kRods.energy(sim.q2(), sim.v2()) / e0 - 1);
      ref_peak = std::max(ref_peak, kRods.energy(q, v) / e0 - 1);
    }
    EXPECT_NEAR(sim.pos(0), q[0], 2e-3);
    EXPECT_NEAR(sim.pos(1), q[1], 2e-3);
    EXPECT_NEAR(core_peak, ref_peak, 0.02 * ref_peak);
    drift[i] = core_peak;
  }
  // About 4.7 % per second at dt = 0.01 s; first order: halving dt halves it.
  EXPECT_GT(drift[0], 0.08);
  EXPECT_LT(drift[0], 0.11);
  for (int i = 0; i + 1 < 3; ++i) {
    EXPECT_GT(drift[i] / drift[i + 1], 1.9) << i;
    EXPECT_LT(drift[i] / drift[i + 1], 2.3) << i;
  }
}

namespace {

// An asymmetric box (three different moments) whose centre of mass sits off
// the body origin, so translation and rotation are coupled in the free
// body's joint coordinates.
struct Box {
  double m;
  Vector3d half, com;
  Matrix3d inertia_about_com() const {
    const Vector3d f = 2 * half;
    return (m / 12 *
            Vector3d(f.y() * f.y() + f.z() * f.z(), f.x() * f.x() + f.z() * f.z(),
                     f.x() * f.x() + f.y() * f.y()))
        .asDiagonal();
  }
  model::LinkInertia link_inertia() const {
    return fx::box_inertia(Real(m), half.cast<Real>(), com.cast<Real>());
  }
};

}  // namespace

// Without gravity nothing acts on a free body: its centre of mass moves at a
// constant velocity, and its angular momentum about the centre of mass (world
// frame) and its kinetic energy stay put. With the centre of mass off the body
// origin the joint coordinates couple translation and rotation, and the
// explicit bias makes each of the three drift by O(dt^2) per step: over half
// a second they stay within 1e-3 at dt = 0.5 ms and shrink linearly with dt.
TEST(StepDynamics, TorqueFreeAsymmetricBodyConservesMomentaAndEnergy) {
  const Box box{1.7, {0.1, 0.25, 0.4}, {0.05, -0.1, 0.3}};
  const Matrix3d ic = box.inertia_about_com();
  const Quaterniond start = Quaterniond(0.8, -0.3, 0.45, 0.25).normalized();
  const Vector3d w0(0.8, 0.6, 3.0);  // body frame, mostly about the smallest moment
  const Vector3d vcom0(0.3, -0.2, 0.5);
  const double seconds = 0.5;
  // Relative errors of the centre-of-mass velocity, momentum and energy.
  auto errors = [&](double dt) {
    model::SceneBuilder sb;
    fx::add_free_body(sb, Vec3::Zero(), box.link_inertia());
    sb.build_articulations();
    sb.build_dof_link_map();
    Sim sim(sb.finish(), with_dt(dt, false));
    sim.set_turn(3, start);
    sim.set_vel(3, w0);
    sim.set_vel(0, vcom0 - start * w0.cross(box.com));  // velocity of the body origin
    const Vector3d com0 = start * box.com;
    struct Conserved {
      Vector3d vcom, momentum;
      double energy;
    };
    auto conserved = [&] {
      const Quaterniond r = sim.turn(3).normalized();
      const Vector3d u(sim.vel(0), sim.vel(1), sim.vel(2)), w(sim.vel(3), sim.vel(4), sim.vel(5));
      const Vector3d vcom = u + r * w.cross(box.com);
      return Conserved{vcom, r * (ic * w), 0.5 * box.m * vcom.squaredNorm() + 0.5 * w.dot(ic * w)};
    };
    const Conserved c0 = conserved();
    for (long n = std::lround(seconds / dt); n > 0; --n) sim.step();
    const Conserved c1 = conserved();
    // The centre of mass has moved on a straight line at that velocity.
    const Vector3d com1 = Vector3d(sim.pos(0), sim.pos(1), sim.pos(2)) + sim.turn(3) * box.com;
    EXPECT_LT((com1 - com0 - seconds * vcom0).norm(), 2 * dt) << dt;
    return Eigen::Vector3d((c1.vcom - c0.vcom).norm() / c0.vcom.norm(),
                           (c1.momentum - c0.momentum).norm() / c0.momentum.norm(),
                           std::abs(c1.energy / c0.energy - 1));
  };
  const Vector3d coarse = errors(1e-3), fine = errors(5e-4);
  for (int k = 0; k < 3; ++k) {
    EXPECT_LT(fine[k], 1e-3) << k;
    EXPECT_GT(coarse[k] / fine[k], 1.7) << k;
    EXPECT_LT(coarse[k] / fine[k], 2.3) << k;
  }
}

// A top on a ball joint, its symmetry axis horizontal and spinning fast at
// w3 about it, precesses steadily about the vertical at m g l / (I3 w3) when
// it starts with that precession (the exact steady solution at 90 degrees;
// I1 drops out): the axis stays horizontal and turns at that rate, up to
// the first-order error of the step (0.1 % of the rate and a few mrad of
// nutation here, halving with dt).
TEST(StepDynamics, HorizontalTopPrecessesAtTheGyroscopicRate) {
  const double m = 1, l = 0.2, w3 = 60;
  const Box disc{m, {0.15, 0.15, 0.02}, {0, 0, l}};
  const double i3 = disc.inertia_about_com()(2, 2);
  const double rate = m * kG * l / (i3 * w3);  // 2.18 rad/s
  model::SceneBuilder sb;
  sb.add_link(fx::ball_link(0, Vec3::Zero(), disc.link_inertia()));
  sb.build_articulations();
  sb.build_dof_link_map();
  const double dt = 5e-5;  // 3 mrad of spin per step
  Sim sim(sb.finish(), with_dt(dt));
  // Symmetry axis (body z) along world x; world z is then body -x.
  const Quaterniond start(Eigen::AngleAxisd(std::numbers::pi / 2, Vector3d::UnitY()));
  sim.set_turn(0, start);
  sim.set_vel(0, Vector3d(0, 0, w3) + rate * (start.inverse() * Vector3d::UnitZ()));
  const int steps = 10000;
  double unwrapped = 0, prev = 0, worst_tilt = 0;
  for (int n = 1; n <= steps; ++n) {
    sim.step();
    const Vector3d axis = sim.turn(0).normalized() * Vector3d::UnitZ();
    const double az = std::atan2(axis.y(), axis.x());
    unwrapped += std::remainder(az - prev, 2 * std::numbers::pi);
    prev = az;
    worst_tilt = std::max(worst_tilt, std::abs(axis.z()));
  }
  EXPECT_NEAR(unwrapped / (steps * dt), rate, 2e-3 * rate);
  EXPECT_LT(worst_tilt, 5e-3);
}
