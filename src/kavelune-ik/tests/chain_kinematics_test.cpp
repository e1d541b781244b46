// The chain evaluation against the step's forward kinematics and an outside
// kinematics library, the Jacobian against central differences, and the
// pose-error rules.
#include <gtest/gtest.h>

#include <cmath>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>
#include <numbers>
#include <random>

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-ik/solvers.h"
#include "kavelune-ik/testing/arm_fixture.h"
#include "kavelune-ik/testing/kdl_arm.h"

namespace {

using namespace kavelune_ik;
using kavelune_ik::testing::ArmFixture;
namespace kd = kavelune_core::data;

kavel_utils::WorkspacePool& pool() {
  return kavel_utils::object_pool_slot();
}

// Orientations compared up to the quaternion's sign.
double quat_distance(const Quat& a, const Quat& b) {
  return 1.0 - std::abs(double(a.coeffs().dot(b.coeffs())));
}

TEST(ChainKinematics, FramesEqualTheStepsForwardKinematics) {
  ArmFixture f;
  const IkChain c = f.ik();
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; ++trial) {
    const auto q = f.random_configuration(rng);
    f.set_positions(q);
    const SolverFrames fr = solver_frames(c, f.world);
    const ChainKinematics k = chain_forward_kinematics(c, q, fr.base, pool());
    const auto& items = f.world.get<kd::GlobalTransforms>().items;
    ASSERT_EQ(k.frames->size(), f.chain.links.size());
    for (std::size_t i = 0; i < k.frames->size(); ++i) {
      const auto& w = items[f.chain.links[i]];
      EXPECT_LE(((*k.frames)[i].E - w.E).cwiseAbs().maxCoeff(), 1e-6);
      EXPECT_LE(((*k.frames)[i].r - w.r).cwiseAbs().maxCoeff(), 1e-6);
    }
    const Pose tip = k.tip_pose(fr.tip);
    const Pose world_tip = f.chain.tip_pose(f.model, f.world);
    EXPECT_LE((tip.t - world_tip.t).norm(), 1e-6);
    EXPECT_LE(quat_distance(tip.q, world_tip.q), 1e-6);
    // The solver's base frame from a parent frame agrees with the world's.
    const SolverFrames fr2 = solver_frames(c, f.chain.base_transform(f.model, f.world));
    EXPECT_LE((fr2.base.E - fr.base.E).cwiseAbs().maxCoeff(), 1e-6);
  }
}

TEST(ChainKinematics, JacobianMatchesDifferencesAndTheOutsideLibrary) {
  ArmFixture f;
  const IkChain c = f.ik();
  const KDL::Chain kchain = kavelune_ik::testing::kdl_arm7_chain();
  ASSERT_EQ(kchain.getNrOfJoints(), 7u);
  KDL::ChainJntToJacSolver kdl_jac(kchain);
  std::mt19937 rng(11);
  const SolverFrames fr = solver_frames(c, f.world);
  for (int trial = 0; trial < 50; ++trial) {
    const auto q = f.random_configuration(rng);
    const ChainKinematics k = chain_forward_kinematics(c, q, fr.base, pool());
    const Pose tip = k.tip_pose(fr.tip);
    ChainJacobian J;
    point_jacobian(*k.axes, tip.t, J);
    ASSERT_EQ(J.cols(), 7);

    // Central differences: position rows from the tip point, angular rows
    // from the rotation vector between the two perturbed orientations.
    const Real h = 1e-3f;
    for (int j = 0; j < 7; ++j) {
      auto qp = q, qm = q;
      qp[j] += h;
      qm[j] -= h;
      const Pose pp = chain_forward_kinematics(c, qp, fr.base, pool()).tip_pose(fr.tip);
      const Pose pm = chain_forward_kinematics(c, qm, fr.base, pool()).tip_pose(fr.tip);
      const Vec3 dv = (pp.t - pm.t) / (2 * h);
      const Vec3 dw = rotation_vector(pp.q, pm.q) / (2 * h);
      EXPECT_LE((J.col(j).head<3>() - dw).cwiseAbs().maxCoeff(), 1e-3) << "column " << j;
      EXPECT_LE((J.col(j).tail<3>() - dv).cwiseAbs().maxCoeff(), 1e-3) << "column " << j;
    }

    KDL::JntArray kq(7);
    for (int j = 0; j < 7; ++j) kq(j) = q[j];
    KDL::Jacobian kj(7);
    ASSERT_EQ(kdl_jac.JntToJac(kq, kj), 0);
    for (int j = 0; j < 7; ++j) {
      for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(J(r, j), kj(3 + r, j), 1e-5);  // the library puts linear rows first
        EXPECT_NEAR(J(3 + r, j), kj(r, j), 1e-5);
      }
    }
  }
}

TEST(PoseError, RotationVectorRules) {
  const Quat q(Eigen::AngleAxis<Real>(0.7f, Vec3(0.2f, -0.5f, 0.8f).normalized()));
  struct Case {
    const char* what;
    Quat goal, cur;
    Vec3 expected;
  };
  const Vec3 u = Vec3(1, 2, -2).normalized();
  const Case cases[] = {
      {"identical", q, q, Vec3::Zero()},
      {"negated quaternion", Quat(-q.coeffs()), q, Vec3::Zero()},
      {"turn by theta about u", Quat(Eigen::AngleAxis<Real>(1.2f, u)) * q, q, 1.2f * u},
      {"half turn", Quat(0, 0, 0, 1) * q, q, std::numbers::pi_v<Real> * Vec3::UnitZ()},
  };
  for (const Case& k : cases) {
    const Vec3 v = rotation_vector(k.goal, k.cur);
    // A half turn is pi about +axis or -axis; both are the same rotation.
    const bool ok = (v - k.expected).norm() < 1e-5f || (v + k.expected).norm() < 1e-5f;
    EXPECT_TRUE(ok) << k.what << ": " << v.transpose();
  }
  // A target without orientation has no angular error whatever the pose.
  const IkTarget free_target{std::nullopt, Vec3(1, 2, 3)};
  const Vec6 e = pose_error(free_target, Pose{q, Vec3(1, 1, 1)});
  EXPECT_EQ(e.head<3>(), Vec3::Zero());
  EXPECT_EQ(e.tail<3>(), Vec3(0, 1, 2));
}

TEST(ChainKinematics, ClampAndHingeAtZero) {
  ArmFixture f;
  const IkChain c = f.ik();
  std::vector<Real> q = {-5, 5, 0.5f, std::numeric_limits<Real>::quiet_NaN(), 0, 0, 3.0f};
  clamp_to_joint_limits(c, q);
  EXPECT_EQ(q[0], -2.9f);  // exactly the lower bound
  EXPECT_EQ(q[1], 2.0f);   // exactly the upper bound
  EXPECT_EQ(q[2], 0.5f);
  EXPECT_TRUE(std::isnan(q[3]));
  EXPECT_EQ(q[6], 3.0f);
  std::vector<Real> short_q(6, 0);
  EXPECT_THROW(clamp_to_joint_limits(c, short_q), kavel_utils::Fatal);

  // At zero every hinge is the identity: the frames are the fixed link
  // frames composed, so the tool sits straight above the base.
  const std::vector<Real> zero(7, 0);
  const SolverFrames fr = solver_frames(c, f.world);
  const Pose tip = chain_forward_kinematics(c, zero, fr.base, pool()).tip_pose(fr.tip);
  EXPECT_NEAR(tip.t.x(), 0, 1e-7);
  EXPECT_NEAR(tip.t.y(), 0, 1e-7);
  EXPECT_NEAR(tip.t.z(), 1.33, 1e-6);
}

}  // namespace
