#include "kavelune-ik/chain_kinematics.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"

namespace kavelune_ik {

namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
using kavel_utils::check_index;
using kavel_utils::fatal;

Quat quat_from_matrix(const Mat3& R) {
  Quat q(R);
  q.normalize();
  return q;
}

Vec3 rotation_vector(const Quat& qg, const Quat& qc) {
  const Vec3 vg = qg.vec(), vc = qc.vec();
  const Real d = qg.coeffs().dot(qc.coeffs());
  Vec3 v = qc.w() * vg - qg.w() * vc - vg.cross(vc);
  if (d < 0) v = -v;
  const Real n2 = v.squaredNorm();
  if (!(n2 > 0)) return Vec3::Zero();
  const Real n = std::sqrt(n2);
  return (Real(2) * std::atan2(n, std::abs(d)) / n) * v;
}

IkChain IkChain::of(const kavelune_core::AnySet& model, const kavelune_hl::Chain& chain) {
  const auto view = kavelune_hl::ModelView::of(model);
  if (chain.dof_vel_indices.size() > std::size_t(kMaxChainDofs) ||
      chain.dof_pos_indices.size() > std::size_t(kMaxChainDofs)) {
    fatal("a chain of {} dofs exceeds the solvers' maximum of {}", chain.dof_vel_indices.size(),
          kMaxChainDofs);
  }
  return {model, view.scene, view.model, chain};
}

namespace {

Pose tip_offset(const IkChain& c) {
  const auto& end = c.chain.apparent_links.back();
  check_index(end, c.apparent.link_frames.size(), "link frame");
  const kavelune_hl::LinkLower& l = c.apparent.link_frames[end];
  Pose o;
  if (l.local) o = Pose{quat_from_matrix(l.local->R), l.local->t};
  return c.chain.end_effector_offset ? o * *c.chain.end_effector_offset : o;
}

}  // namespace

SolverFrames solver_frames(const IkChain& c, const kavelune_hl::RigidTransform& parent_frame) {
  SolverFrames out{SpatialTransform::identity(), tip_offset(c)};
  const auto& parent = c.apparent.links.at(c.chain.apparent_links.front()).parent;
  Mat3 R = parent_frame.R;
  Vec3 t = parent_frame.t;
  if (parent) {
    const kavelune_hl::LinkLower& pl = c.apparent.link_frames.at(*parent);
    if (pl.local) {
      // parent_frame ∘ O⁻¹: the frame of the low-level link carrying the parent.
      R = parent_frame.R * pl.local->R.transpose();
      t = parent_frame.t - R * pl.local->t;
    }
  }
  out.base = {R.transpose(), t};
  return out;
}

SolverFrames solver_frames(const IkChain& c, const kavelune_core::AnySet& world) {
  SolverFrames out{SpatialTransform::identity(), tip_offset(c)};
  if (c.chain.links.empty()) return out;
  const km::Index first = c.chain.links.front();
  check_index(first, c.scene.links.size(), "chain link");
  const auto& parent = c.scene.links[first].parent;
  if (!parent) return out;
  const auto& items = world.get_data<kd::GlobalTransforms>().items;
  check_index(*parent, items.size(), "link transform");
  out.base = items[*parent];
  return out;
}

Pose ChainKinematics::tip_pose(const Pose& tip) const {
  if (frames->empty()) fatal("Empty chain");
  const SpatialTransform& w = frames->back();
  const Mat3 R = w.E.transpose();
  return {quat_from_matrix(R) * tip.q, w.r + R * tip.t};
}

ChainKinematics chain_forward_kinematics(const IkChain& c, std::span<const Real> q,
                                         const SpatialTransform& base,
                                         kavel_utils::WorkspacePool& pool) {
  ChainKinematics k{pool.checkout<std::vector<SpatialTransform>>(),
                    pool.checkout<std::vector<Real>>()};
  const auto& links = c.chain.links;
  k.frames->resize(links.size(), SpatialTransform::identity());
  k.axes->clear();
  static const Real kZero[3] = {0, 0, 0};
  std::size_t cursor = 0;
  const SpatialTransform* parent = &base;
  for (std::size_t i = 0; i < links.size(); ++i) {
    check_index(links[i], c.scene.links.size(), "chain link");
    const km::SceneLink& link = c.scene.links[links[i]];
    check_index(link.joint, c.scene.joints.size(), "link joint");
    const km::SceneJoint& j = c.scene.joints[link.joint];
    const std::size_t np = j.pos_count();
    if (cursor + np > q.size()) {
      fatal("range end index {} out of range for slice of length {}", cursor + np, q.size());
    }
    const km::JointMotion jm = kd::joint_motion(j, q.data() + cursor, kZero);
    // Same composition as the step: parent ∘ (joint frame ∘ joint motion).
    const SpatialTransform w = parent->then(link.joint_frame.then(jm.transform));
    (*k.frames)[i] = w;
    parent = &(*k.frames)[i];
    const Mat3 R = w.E.transpose();
    for (std::size_t d = 0; d < j.dof_count(); ++d) {
      const std::size_t dof = j.dof_vel_index + d;
      check_index(dof, c.scene.motion_subspaces.size(), "motion subspace");
      const Vec6& s = c.scene.motion_subspaces[dof];
      const Vec3 omega = R * s.head<3>();
      const Vec3 v = R * s.tail<3>() + w.r.cross(omega);
      for (int r = 0; r < 3; ++r) k.axes->push_back(omega[r]);
      for (int r = 0; r < 3; ++r) k.axes->push_back(v[r]);
    }
    cursor += np;
  }
  return k;
}

void point_jacobian(std::span<const Real> axes, const Vec3& P, ChainJacobian& out) {
  const std::size_t n = axes.size() / 6;
  out.resize(6, Eigen::Index(n));
  for (std::size_t j = 0; j < n; ++j) {
    const Vec3 w(axes[6 * j], axes[6 * j + 1], axes[6 * j + 2]);
    const Vec3 v(axes[6 * j + 3], axes[6 * j + 4], axes[6 * j + 5]);
    out.col(Eigen::Index(j)).head<3>() = w;
    out.col(Eigen::Index(j)).tail<3>() = v + w.cross(P);
  }
}

void clamp_to_joint_limits(const IkChain& c, std::span<Real> q) {
  std::size_t cursor = 0;
  for (km::Index l : c.chain.links) {
    check_index(l, c.scene.links.size(), "chain link");
    const km::SceneJoint& j = c.scene.joints.at(c.scene.links[l].joint);
    if (j.limit >= 0 && (j.kind == km::JointKind::Hinge || j.kind == km::JointKind::Slide)) {
      check_index(std::size_t(j.limit), c.scene.dof_limits.size(), "dof limit");
      const km::DofLimit& lim = c.scene.dof_limits[std::size_t(j.limit)];
      if (!(lim.lower <= lim.upper)) {
        fatal("min > max, or either was NaN. min = {}, max = {}", lim.lower, lim.upper);
      }
      check_index(cursor, q.size(), "chain position");
      Real& x = q[cursor];
      if (x < lim.lower) {
        x = lim.lower;
      } else if (x > lim.upper) {
        x = lim.upper;
      }
    }
    cursor += j.pos_count();
  }
  if (cursor != q.size()) {
    fatal("assertion `left == right` failed\n  left: {}\n right: {}", cursor, q.size());
  }
}

}  // namespace kavelune_ik
