// The joint-space inertia H(q) and bias C(q, q') + G(q) checked against
// equations of motion derived by hand: a planar double pendulum of two rods
// with distributed mass, a body on a ball joint and a free body, both with an
// offset centre of mass and an asymmetric inertia (gyroscopic terms).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <Eigen/Dense>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/testing/double_pendulum.h"
#include "kavelune-core/testing/fixtures.h"

using namespace kavelune_core;
namespace fx = kavelune_core::testing;
using Eigen::Matrix3d;
using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;

namespace {

constexpr double kG = 9.81;

// H and bias of one world at the given state, read back in double.
struct Dynamics {
  MatrixXd H;
  VectorXd bias;
};

Dynamics core_dynamics(model::BuiltScene built, const std::vector<double>& q,
                       const std::vector<double>& v) {
  AnySet model = fx::make_model_set(std::move(built));
  AnySet data = model::new_world_data(model);
  AnySet workspace;
  auto& dofs = data.get_mut<data::DofKinematics>();
  for (std::size_t i = 0; i < q.size(); ++i) dofs.dof_pos.at(i) = Real(q[i]);
  for (std::size_t i = 0; i < v.size(); ++i) dofs.dof_vel.at(i) = Real(v[i]);
  RunContext ctx{model, data, workspace};
  pipeline::ForwardKinematic{}.run(ctx);
  pipeline::ComputeInertiaMatrixBiasForce{}.run(ctx);
  const auto& out = data.get<pipeline::InertiaMatrixBiasForce>();
  const std::size_t n = v.size();
  EXPECT_EQ(out.mass_matrix.size(), n * n);  // one articulation
  Dynamics d{MatrixXd(n, n), VectorXd(n)};
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t r = 0; r < n; ++r) d.H(r, c) = out.mass_matrix[r + c * n];
    d.bias[c] = out.bias_forces[c];
  }
  return d;
}

void expect_close(const MatrixXd& got, const MatrixXd& want, double tol, const char* what) {
  ASSERT_EQ(got.rows(), want.rows());
  ASSERT_EQ(got.cols(), want.cols());
  for (Eigen::Index r = 0; r < got.rows(); ++r) {
    for (Eigen::Index c = 0; c < got.cols(); ++c)
      EXPECT_NEAR(got(r, c), want(r, c), tol) << what << "(" << r << "," << c << ")";
  }
}

// ---- rigid body with an offset centre of mass --------------------------------

struct Body {
  double m = 1.7;
  Vector3d half{0.1, 0.25, 0.4};  // box: three different moments
  Vector3d com{0.05, -0.1, 0.3};  // in the body frame
  // Inertia about the body origin, by the parallel-axis theorem.
  Matrix3d inertia_about_origin() const {
    const Vector3d f = 2 * half;
    Matrix3d ic = Matrix3d::Zero();
    ic(0, 0) = m / 12 * (f.y() * f.y() + f.z() * f.z());
    ic(1, 1) = m / 12 * (f.x() * f.x() + f.z() * f.z());
    ic(2, 2) = m / 12 * (f.x() * f.x() + f.y() * f.y());
    return ic + m * (com.squaredNorm() * Matrix3d::Identity() - com * com.transpose());
  }
  model::LinkInertia link_inertia() const {
    return fx::box_inertia(Real(m), half.cast<Real>(), com.cast<Real>());
  }
};

Matrix3d skew(const Vector3d& a) {
  Matrix3d s;
  s << 0, -a.z(), a.y(), a.z(), 0, -a.x(), -a.y(), a.x(), 0;
  return s;
}

const Eigen::Quaterniond kTurn = Eigen::Quaterniond(0.8, -0.3, 0.45, 0.25).normalized();
const Vector3d kOmega(1.3, -0.7, 2.1);  // body frame
const Vector3d kGravity(0, 0, -kG);

}  // namespace

TEST(ClosedFormDynamics, DoublePendulumOfRodsMatchesLagrangesEquations) {
  const fx::DoublePendulumTruth truth{{1.3, 1.0, 0.04}, {0.8, 0.7, 0.06}};
  struct State {
    double q1, q2, v1, v2;
  };
  const State states[] = {
      {0, 0, 0, 0},         {1.5707963, 0, 0, 0}, {0.4, -1.1, 2.0, -3.0},
      {-2.3, 2.7, -1.5, 4}, {3.0, 1.2, 5.0, 0.5}, {0.9, 3.1, 0, 6.0},
  };
  for (const State& s : states) {
    SCOPED_TRACE(::testing::Message()
                 << "q " << s.q1 << " " << s.q2 << " v " << s.v1 << " " << s.v2);
    const Dynamics got =
        core_dynamics(fx::double_pendulum_scene(truth.a, truth.b), {s.q1, s.q2}, {s.v1, s.v2});
    const Eigen::Vector2d q(s.q1, s.q2), v(s.v1, s.v2);
    const Eigen::Matrix2d H = truth.mass_matrix(q);
    const Eigen::Vector2d bias = truth.bias(q, v);
    expect_close(got.H, H, 2e-6 * H.norm(), "H");
    expect_close(got.bias, bias, 1e-5 * (1 + bias.norm()), "bias");
  }
}

// A body on a ball joint at the world origin. With I_o its inertia about the
// joint, c its centre of mass, R its orientation and w its angular velocity
// (both in the body frame), Euler's equations about the fixed point give
//   H = I_o,  bias = w x I_o w - m c x (R^T g).
TEST(ClosedFormDynamics, BallJointBodyHasEulersGyroscopicTerms) {
  const Body body;
  model::SceneBuilder sb;
  sb.add_link(fx::ball_link(0, Vec3::Zero(), body.link_inertia()));
  sb.build_articulations();
  sb.build_dof_link_map();
  const Dynamics got = core_dynamics(sb.finish(), {kTurn.x(), kTurn.y(), kTurn.z(), kTurn.w()},
                                     {kOmega.x(), kOmega.y(), kOmega.z()});
  const Matrix3d Io = body.inertia_about_origin();
  const Matrix3d R = kTurn.toRotationMatrix();
  expect_close(got.H, Io, 1e-6, "H");
  const Vector3d bias =
      kOmega.cross(Io * kOmega) - body.m * body.com.cross(R.transpose() * kGravity);
  expect_close(got.bias, bias, 2e-5 * bias.norm(), "bias");
}

// A free body: velocities (u, w) with u the world velocity of the body
// origin and w the body-frame angular velocity. The centre of mass moves at
// u + R (w x c), so
//   T = m |u|^2 / 2 - m u.(R [c]x w) + w.I_o w / 2,
//   H = [[m 1, -m R [c]x], [m [c]x R^T, I_o]],
// and the forces holding u' = w' = 0 are
//   F = m R (w x (w x c)) - m g,  tau = w x I_o w - m c x (R^T g).
TEST(ClosedFormDynamics, FreeBodyCouplesTranslationAndRotation) {
  const Body body;
  model::SceneBuilder sb;
  fx::add_free_body(sb, Vec3::Zero(), body.link_inertia());
  sb.build_articulations();
  sb.build_dof_link_map();
  const Vector3d u(0.4, -1.2, 0.7);  // enters neither H nor the bias
  const Dynamics got =
      core_dynamics(sb.finish(), {0.3, -0.2, 1.5, kTurn.x(), kTurn.y(), kTurn.z(), kTurn.w()},
                    {u.x(), u.y(), u.z(), kOmega.x(), kOmega.y(), kOmega.z()});
  const Matrix3d Io = body.inertia_about_origin();
  const Matrix3d R = kTurn.toRotationMatrix();
  const Vector3d& c = body.com;
  MatrixXd H(6, 6);
  H << body.m * Matrix3d::Identity(), -body.m * R * skew(c), body.m * skew(c) * R.transpose(), Io;
  expect_close(got.H, H, 1e-6, "H");
  VectorXd bias(6);
  bias << body.m * R * kOmega.cross(kOmega.cross(c)) - body.m * kGravity,
      kOmega.cross(Io * kOmega) - body.m * c.cross(R.transpose() * kGravity);
  expect_close(got.bias, bias, 2e-5 * bias.norm(), "bias");
}
