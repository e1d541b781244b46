// Operational-space control of the seven-hinge arm under gravity, torques
// applied through its gear-1 motors every 2 ms step: bias forces at rest, a
// step response and the tracking error of a circling target against the
// closed loop's transfer function.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "kavel-utils/fatal.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-ik/testing/arm_fixture.h"
#include "kavelune-osc/osc_solver.h"

namespace {

using namespace kavelune_osc;
using kavelune_ik::testing::ArmFixture;
namespace kd = kavelune_core::data;

const std::vector<Real> kStart = {0.2f, 0.5f, 0.1f, 1.2f, 0.0f, 0.6f, 0.0f};

Vec3 rotation_vector_of(const kavelune_ik::Quat& q) {
  const Eigen::AngleAxis<Real> aa(q);
  return aa.angle() * aa.axis();
}

// The arm at kStart after one unforced step, so that the inertia stage has
// filled the world's mass matrix and bias forces.
struct Controlled : ArmFixture {
  Controlled() {
    set_positions(kStart);
    kavelune::step_world(model, world);
  }
  std::vector<Real> chain_positions() const {
    const auto& pos = world.get<kd::DofKinematics>().dof_pos;
    std::vector<Real> q;
    for (auto i : chain.dof_pos_indices) q.push_back(pos[i]);
    return q;
  }
  void apply_and_step(const OscOutput& out) {
    std::vector<float> ctrl(out.torques.data(), out.torques.data() + out.torques.size());
    kavelune_actuator::ActuatorData::set_ctrls(world, ctrl, 0);
    kavelune::step_world(model, world);
  }
};

TEST(OscSolver, ZeroGainsAtRestGiveExactlyTheBiasForces) {
  Controlled f;
  auto& dofs = f.world.get_mut<kd::DofKinematics>();
  std::fill(dofs.dof_vel.begin(), dofs.dof_vel.end(), 0.0f);
  const OscSolver s = OscSolver::create({0, 0, 0, 0, 0, 0}, 1, 10, true, true);
  const auto q = f.chain_positions();
  const OscOutput out = s.compute_world(f.ik(), Vec3(1, 2, 3), Vec3(0.3f, 0, 0), q, f.world);
  const auto& bias = f.world.get<kavelune_core::pipeline::InertiaMatrixBiasForce>().bias_forces;
  ASSERT_EQ(out.torques.size(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out.torques[i], bias[f.chain.dof_vel_indices[i]]) << i;

  // Applied through the motors they hold the arm where it is.
  for (int step = 0; step < 250; ++step) {
    f.apply_and_step(s.compute_world(f.ik(), Vec3::Zero(), Vec3::Zero(), q, f.world));
  }
  const auto moved = f.chain_positions();
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(moved[i], q[i], 2e-3) << i;
}

TEST(OscSolver, DefaultGainsReachATargetWithinOneSecond) {
  for (bool control_ori : {true, false}) {
    Controlled f;
    const kavelune_hl::Pose tip0 = f.chain.tip_pose(f.model, f.world);
    const Vec3 target = tip0.t + Vec3(-0.06f, 0.0f, 0.08f);
    const Vec3 r = rotation_vector_of(tip0.q);
    const OscSolver s = OscSolver::create({150, 150, 150, 150, 150, 150}, 1, 10, control_ori, true);
    const auto posture = f.chain_positions();
    OscOutput out;
    for (int step = 0; step < 500; ++step) {
      out = s.compute_world(f.ik(), target, r, posture, f.world);
      f.apply_and_step(out);
    }
    const kavelune_hl::Pose tip = f.chain.tip_pose(f.model, f.world);
    EXPECT_LE((tip.t - target).norm(), 1e-3) << "control_ori " << control_ori;
    if (control_ori) {
      EXPECT_LE(out.orientation_error_norm, 0.01f);
    }
  }
}

TEST(OscSolver, CirclingTargetLagsByTheClosedLoopResponse) {
  Controlled f;
  const kavelune_hl::Pose tip0 = f.chain.tip_pose(f.model, f.world);
  const Vec3 r_target = rotation_vector_of(tip0.q);
  const double radius = 0.05, period = 8.0, dt = 0.002;
  const double w = 2 * std::numbers::pi / period;
  const double kp = 150, kd = 2 * std::sqrt(kp);
  const std::complex<double> H = kp / std::complex<double>(kp - w * w, kd * w);
  const double expected = radius * std::abs(1.0 - H);
  EXPECT_NEAR(expected, 0.0064, 0.0001);

  const Vec3 centre = tip0.t - Vec3(Real(radius), 0, 0);
  const OscSolver s = OscSolver::create({150, 150, 150, 150, 150, 150}, 1, 10, true, true);
  const auto posture = f.chain_positions();
  double lo = 1e9, hi = 0, worst_ori = 0;
  for (int step = 0; step < int(10.0 / dt); ++step) {
    const double t = step * dt;
    const Vec3 target =
        centre + Vec3(Real(radius * std::cos(w * t)), Real(radius * std::sin(w * t)), 0);
    const OscOutput out = s.compute_world(f.ik(), target, r_target, posture, f.world);
    if (t >= 2.0) {
      lo = std::min(lo, double(out.position_error_norm));
      hi = std::max(hi, double(out.position_error_norm));
      worst_ori = std::max(worst_ori, double(out.orientation_error_norm));
    }
    f.apply_and_step(out);
  }
  EXPECT_GE(lo, 0.8 * expected);
  EXPECT_LE(hi, 1.2 * expected);
  EXPECT_LT(worst_ori, 0.01);
}

TEST(OscSolver, VariantsAndHelpers) {
  Controlled f;
  const auto q = f.chain_positions();
  const Vec3 p(0.3f, 0.1f, 0.7f), r(0.1f, 0.2f, 0.3f);
  auto torques = [&](bool ori, bool uncouple, Real damping_ratio) {
    const OscSolver s =
        OscSolver::create({150, 150, 150, 150, 150, 150}, damping_ratio, 10, ori, uncouple);
    return s.compute_world(f.ik(), p, r, q, f.world).torques;
  };
  const ChainVector base = torques(true, true, 1);
  EXPECT_GT((base - torques(true, false, 1)).norm(), 1e-4);    // coupled Λ differs
  EXPECT_GT((base - torques(false, true, 1)).norm(), 1e-4);    // orientation dropped
  EXPECT_GT((base - torques(true, true, 0.5f)).norm(), 1e-6);  // task damping matters

  // A three-dof chain: J M⁻¹ Jᵀ is rank-deficient, torques stay finite.
  auto short_chain = kavelune_hl::Chain::create(f.model, "link3");
  ASSERT_TRUE(short_chain);
  const auto ik3 = kavelune_ik::IkChain::of(f.model, *short_chain);
  const OscSolver s = OscSolver::create({150, 150, 150, 150, 150, 150}, 1, 10, true, false);
  const std::vector<Real> q3(q.begin(), q.begin() + 3);
  EXPECT_TRUE(s.compute_world(ik3, p, r, q3, f.world).torques.allFinite());
  // A posture of the wrong length is refused.
  EXPECT_THROW(s.compute_world(ik3, p, r, q, f.world), kavel_utils::Fatal);

  // Helpers: the identity target of a zero rotation vector, the rotation
  // error of a small turn, and the pseudo-inverse's tolerance.
  EXPECT_EQ(rotation_from_axis_angle(Vec3::UnitZ(), 0), Mat3::Identity());
  const Mat3 Rd = rotation_from_axis_angle(Vec3(0, 0, 1), 0.01f);
  EXPECT_NEAR(orientation_error(Rd, Mat3::Identity()).z(), 0.01f, 1e-6);
  Mat3 A = Mat3::Zero();
  A.diagonal() << 2, 1e-7f, 0;
  const Mat3 Ap = pseudo_inverse3(A);
  EXPECT_FLOAT_EQ(Ap(0, 0), 0.5f);
  EXPECT_EQ(Ap(1, 1), 0.0f);  // below σ_max · 3 · ε
  EXPECT_EQ(Ap(2, 2), 0.0f);
}

}  // namespace
