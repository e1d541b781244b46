#include "kavelune-osc/osc_solver.h"

#include <Eigen/LU>
#include <Eigen/SVD>
#include <cmath>
#include <limits>

#include "kavel-utils/fatal.h"
#include "kavelune-core/pipeline/inertia_force.h"

namespace kavelune_osc {

using kavel_utils::fatal;

OscSolver OscSolver::create(const std::array<Real, 6>& kp, Real damping_ratio, Real nullspace_kp,
                            bool control_ori, bool uncouple_pos_ori) {
  OscSolver s;
  s.kp = kp;
  s.task_kp << kp[3], kp[4], kp[5], kp[0], kp[1], kp[2];
  for (int i = 0; i < 6; ++i) s.task_kd[i] = 2 * damping_ratio * std::sqrt(s.task_kp[i]);
  s.damping_ratio = damping_ratio;
  s.nullspace_kp = nullspace_kp;
  s.control_ori = control_ori;
  s.uncouple_pos_ori = uncouple_pos_ori;
  return s;
}

Mat3 rotation_from_axis_angle(const Vec3& u, Real angle) {
  const Real c = std::cos(angle), s = std::sin(angle), C = 1 - c;
  Mat3 R;
  R << u.x() * u.x() + (1 - u.x() * u.x()) * c, u.x() * u.y() * C - u.z() * s,
      u.x() * u.z() * C + u.y() * s,  //
      u.x() * u.y() * C + u.z() * s, u.y() * u.y() + (1 - u.y() * u.y()) * c,
      u.y() * u.z() * C - u.x() * s,  //
      u.x() * u.z() * C - u.y() * s, u.y() * u.z() * C + u.x() * s,
      u.z() * u.z() + (1 - u.z() * u.z()) * c;
  return R;
}

Vec3 orientation_error(const Mat3& Rd, const Mat3& Rc) {
  Vec3 e = Vec3::Zero();
  for (int i = 0; i < 3; ++i) e += Vec3(Rc.col(i)).cross(Vec3(Rd.col(i)));
  return Real(0.5) * e;
}

namespace {

template <int D>
Eigen::Matrix<Real, D, D> pseudo_inverse(const Eigen::Matrix<Real, D, D>& A) {
  const Eigen::JacobiSVD<Eigen::Matrix<Real, D, D>> svd(A,
                                                        Eigen::ComputeFullU | Eigen::ComputeFullV);
  const auto& s = svd.singularValues();
  const Real tol = s.maxCoeff() * Real(D) * std::numeric_limits<Real>::epsilon();
  Eigen::Matrix<Real, D, 1> inv;
  for (int i = 0; i < D; ++i) inv[i] = s[i] > tol ? Real(1) / s[i] : Real(0);
  return svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose();
}

// The standard rotation matrix of (x, y, z, w), homogeneous form.
Mat3 quat_matrix(const kavelune_ik::Quat& q) {
  const Real x = q.x(), y = q.y(), z = q.z(), w = q.w();
  Mat3 R;
  R << x * x + w * w - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y),  //
      2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x),   //
      2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z;
  return R;
}

}  // namespace

Mat3 pseudo_inverse3(const Mat3& A) {
  return pseudo_inverse<3>(A);
}
Mat6 pseudo_inverse6(const Mat6& A) {
  return pseudo_inverse<6>(A);
}

OscOutput OscSolver::compute_world(const IkChain& chain, const Vec3& p_t, const Vec3& r_t,
                                   std::span<const Real> q_t,
                                   const kavelune_core::AnySet& world) const {
  const Real angle = r_t.norm();
  const Mat3 Rd = angle == 0 ? Mat3::Identity() : rotation_from_axis_angle(r_t / angle, angle);
  return compute(chain, p_t, Rd, q_t, world);
}

OscOutput OscSolver::compute(const IkChain& c, const Vec3& p_t, const Mat3& Rd,
                             std::span<const Real> q_t, const kavelune_core::AnySet& world) const {
  using Jbar =
      Eigen::Matrix<Real, Eigen::Dynamic, 6, Eigen::ColMajor, kavelune_ik::kMaxChainDofs, 6>;
  const kavelune_hl::Pose tip = c.chain.tip_pose(c.model, world);
  const Mat3 Rc = quat_matrix(tip.q);
  ChainJacobian J;
  kavelune_ik::world_point_jacobian(c, world, tip.t, J);
  ChainVector qd, q;
  kavelune_ik::gather_chain_velocities(c, world, qd);
  kavelune_ik::gather_chain_positions(c, world, q);
  if (J.cols() != qd.size()) fatal("Gemv: dimensions mismatch.");
  const Vec6 twist = J * qd;

  Vec6 err;
  err.head<3>() = orientation_error(Rd, Rc);
  err.tail<3>() = p_t - tip.t;

  const auto& inertia = world.get<kavelune_core::pipeline::InertiaMatrixBiasForce>();
  ChainMatrix M;
  kavelune_ik::gather_chain_inertia(c, inertia, M);
  ChainVector b;
  kavelune_ik::gather_chain_bias(c, inertia, b);
  const Eigen::Index n = M.rows();

  const Eigen::PartialPivLU<ChainMatrix> lu(M);
  for (Eigen::Index i = 0; i < n; ++i) {
    if (lu.matrixLU()(i, i) == Real(0)) fatal("Mass matrix should be invertible");
  }
  const ChainMatrix Minv = lu.inverse();

  const Vec6 a = task_kp.cwiseProduct(err) - task_kd.cwiseProduct(twist);
  ChainVector tau(n);
  ChainMatrix N(n, n);
  if (control_ori) {
    const Mat6 Linv = J * Minv * J.transpose();
    const Mat6 L = pseudo_inverse6(Linv);
    Vec6 w;
    if (uncouple_pos_ori) {
      w.head<3>() = pseudo_inverse3(Linv.topLeftCorner<3, 3>()) * a.head<3>();
      w.tail<3>() = pseudo_inverse3(Linv.bottomRightCorner<3, 3>()) * a.tail<3>();
    } else {
      w = L * a;
    }
    const Jbar jbar = Minv * J.transpose() * L;
    N = ChainMatrix::Identity(n, n) - jbar * J;
    tau = J.transpose() * w + b;
  } else {
    const auto Jp = J.bottomRows<3>();
    const Mat3 Lp = pseudo_inverse3(Jp * Minv * Jp.transpose());
    const Vec3 w = Lp * a.tail<3>();
    const Eigen::Matrix<Real, Eigen::Dynamic, 3, Eigen::ColMajor, kavelune_ik::kMaxChainDofs, 3>
        jbar = Minv * Jp.transpose() * Lp;
    N = ChainMatrix::Identity(n, n) - jbar * Jp;
    tau = Jp.transpose() * w + b;
  }

  if (Eigen::Index(q_t.size()) != q.size() || q.size() != qd.size() || tau.size() != n) {
    fatal("Matrix addition/subtraction dimensions mismatch.");
  }
  const Real k = nullspace_kp;
  ChainVector eq(n);
  for (Eigen::Index i = 0; i < n; ++i) eq[i] = q_t[std::size_t(i)] - q[i];
  const ChainVector g = M * (k * eq - 2 * std::sqrt(k) * qd);
  tau += N.transpose() * g;

  OscOutput out;
  out.torques = tau;
  out.position_error_norm = err.tail<3>().norm();
  out.orientation_error_norm = err.head<3>().norm();
  return out;
}

}  // namespace kavelune_osc
