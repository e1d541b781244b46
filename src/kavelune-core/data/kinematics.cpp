#include "kavelune-core/data/kinematics.h"

#include <cmath>
#include <cstring>

#include "kavel-utils/fatal.h"

namespace kavelune_core::data {

using kavel_utils::check_index;
using kavel_utils::fatal;
using model::JointKind;
using model::JointMotion;
using model::LowPhyScene;
using model::SceneJoint;

std::vector<Real> default_joint_positions(std::span<const SceneJoint> joints) {
  std::vector<Real> out;
  for (const SceneJoint& j : joints) {
    switch (j.kind) {
      case JointKind::Hinge:
      case JointKind::Slide:
        out.push_back(0);
        break;
      case JointKind::R3:
        out.insert(out.end(), {0, 0, 0, 1});
        break;
      case JointKind::T3:
        out.insert(out.end(), {0, 0, 0});
        break;
    }
  }
  return out;
}

std::vector<Real> zero_dof_vector(std::span<const SceneJoint> joints) {
  std::size_t n = 0;
  for (const SceneJoint& j : joints) n += j.dof_count();
  return std::vector<Real>(n, Real(0));
}

std::vector<SpatialTransform> new_link_pose_buffer(const LowPhyScene& scene) {
  std::vector<SpatialTransform> out(scene.links.size());
  for (const auto& m : scene.mocaps) out.push_back(m.pose);
  return out;
}

void resize_link_pose_buffer(std::vector<SpatialTransform>& buffer, std::size_t n) {
  buffer.resize(n, SpatialTransform::identity());
}

LinkKinematics new_link_kinematics(std::size_t n) {
  LinkKinematics out;
  out.local_poses.assign(n, SpatialTransform::identity());
  out.velocities.assign(n, Vec6::Zero());
  out.joint_velocities.assign(n, Vec6::Zero());
  return out;
}

void write_f32_range(std::span<Real> dst, std::size_t start, std::span<const Real> values) {
  if (start > dst.size() || values.size() > dst.size() - start) {
    fatal("range end index {} out of range for slice of length {}", start + values.size(),
          dst.size());
  }
  std::copy(values.begin(), values.end(), dst.begin() + static_cast<std::ptrdiff_t>(start));
}

JointMotion joint_motion(const SceneJoint& joint, const Real* q, const Real* qd) {
  JointMotion m;
  const Vec3& a = joint.axis;
  switch (joint.kind) {
    case JointKind::Hinge: {
      // E_J = Rot(a, q)^T; exactly zero needs no sine or cosine.
      if (q[0] != 0) {
        const Real c = std::cos(q[0]);
        const Real s = std::sin(q[0]);
        Mat3 ax;
        ax << 0, -a.z(), a.y(), a.z(), 0, -a.x(), -a.y(), a.x(), 0;
        const Mat3 rot = c * Mat3::Identity() + (1 - c) * (a * a.transpose()) + s * ax;
        m.transform.E = rot.transpose();
      }
      m.velocity << a * qd[0], Vec3::Zero();
      break;
    }
    case JointKind::Slide:
      m.transform.r = a * q[0];
      m.velocity << Vec3::Zero(), a * qd[0];
      break;
    case JointKind::R3:
      m = model::ball_joint_transform({q[0], q[1], q[2], q[3]}, Vec3(qd[0], qd[1], qd[2]));
      break;
    case JointKind::T3:
      m.transform.r = Vec3(q[0], q[1], q[2]);
      m.velocity << Vec3::Zero(), Vec3(qd[0], qd[1], qd[2]);
      break;
  }
  return m;
}

namespace {

const SceneJoint& checked_joint(const LowPhyScene& scene, std::size_t link, std::size_t npos,
                                std::size_t ndof, bool check_vel) {
  const std::size_t ji = scene.links[link].joint;
  check_index(ji, scene.joints.size(), "link joint");
  const SceneJoint& j = scene.joints[ji];
  if (j.dof_pos_index > npos || j.pos_count() > npos - j.dof_pos_index) {
    fatal("range end index {} out of range for slice of length {}", j.dof_pos_index + j.pos_count(),
          npos);
  }
  if (check_vel && (j.dof_vel_index > ndof || j.dof_count() > ndof - j.dof_vel_index)) {
    fatal("range end index {} out of range for slice of length {}", j.dof_vel_index + j.dof_count(),
          ndof);
  }
  return j;
}

std::size_t checked_parent(const LowPhyScene& scene, std::size_t link, std::size_t len) {
  const auto& parent = scene.links[link].parent;
  if (!parent) fatal("The non-root link must have a parent");
  check_index(*parent, len, "parent link");
  return *parent;
}

}  // namespace

void forward_kinematics_chain(const LowPhyScene& scene, LinkKinematics& links,
                              GlobalTransforms& transforms, const DofKinematics& dofs) {
  const std::size_t n = scene.links.size();
  if (n < 2) return;
  check_index(n - 1, transforms.items.size(), "global transforms");
  check_index(n - 1, links.local_poses.size(), "link local poses");
  check_index(n - 1, links.velocities.size(), "link velocities");
  check_index(n - 1, links.joint_velocities.size(), "link joint velocities");
  static const Real kZero[3] = {0, 0, 0};
  for (std::size_t i = 1; i < n; ++i) {
    const SceneJoint& j = checked_joint(scene, i, dofs.dof_pos.size(), dofs.dof_vel.size(), true);
    const JointMotion jm =
        joint_motion(j, dofs.dof_pos.data() + j.dof_pos_index,
                     dofs.dof_vel.empty() ? kZero : dofs.dof_vel.data() + j.dof_vel_index);
    const std::size_t p = checked_parent(scene, i, n);
    const SpatialTransform local = scene.links[i].joint_frame.then(jm.transform);
    const SpatialTransform world = transforms.items[p].then(local);
    const Vec6 v = local.apply_motion(links.velocities[p]) + jm.velocity;
    links.local_poses[i] = local;
    links.velocities[i] = v;
    links.joint_velocities[i] = jm.velocity;
    transforms.items[i] = world;
  }
}

kavel_utils::Pooled<std::vector<SpatialTransform>> forward_kinematics(
    const LowPhyScene& scene, std::span<const Real> dof_pos, kavel_utils::WorkspacePool& pool) {
  auto buf = pool.checkout<std::vector<SpatialTransform>>();
  const std::size_t n = scene.links.size();
  buf->assign(n, SpatialTransform::identity());
  if (n < 2) return buf;
  static const Real kZero[3] = {0, 0, 0};
  for (std::size_t i = 1; i < n; ++i) {
    const SceneJoint& j = checked_joint(scene, i, dof_pos.size(), 0, false);
    const JointMotion jm = joint_motion(j, dof_pos.data() + j.dof_pos_index, kZero);
    const std::size_t p = checked_parent(scene, i, n);
    (*buf)[i] = (*buf)[p].then(scene.links[i].joint_frame.then(jm.transform));
  }
  return buf;
}

void compute_dof_world_axes(const LowPhyScene& scene, std::span<const SpatialTransform> transforms,
                            DofWorldAxes& out) {
  const std::size_t n = scene.motion_subspaces.size();
  out.axes.resize(6 * n, Real(0));
  std::size_t written = 0;
  for (std::size_t i = 1; i < scene.links.size(); ++i) {
    const std::size_t ji = scene.links[i].joint;
    check_index(ji, scene.joints.size(), "link joint");
    check_index(i, transforms.size(), "global transforms");
    const SceneJoint& j = scene.joints[ji];
    const SpatialTransform& x = transforms[i];
    for (std::size_t k = 0; k < j.dof_count(); ++k) {
      const std::size_t d = j.dof_vel_index + k;
      check_index(d, n, "motion subspace");
      const Vec6& s = scene.motion_subspaces[d];
      const Vec3 w = x.E.transpose() * s.head<3>();
      const Vec3 v = x.E.transpose() * s.tail<3>() + x.r.cross(w);
      for (int c = 0; c < 3; ++c) {
        out.axes[6 * d + c] = w[c];
        out.axes[6 * d + 3 + c] = v[c];
      }
      ++written;
    }
  }
  if (written != n) fatal("assertion failed: dof count {} != motion subspace count {}", written, n);
}

}  // namespace kavelune_core::data
