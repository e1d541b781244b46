#include "kavelune-core/algorithm/inertia.h"

#include "kavel-utils/fatal.h"

namespace kavelune_core::algorithm {

using kavel_utils::check_index;
using kavel_utils::fatal;
using model::LowPhyScene;
using model::SceneJoint;

SpatialInertia SpatialInertia::from(const model::LinkInertia& li) {
  return SpatialInertia{li.rotational(), li.first_moment(), li.mass};
}

Vec6 SpatialInertia::apply(const Vec6& motion) const {
  const Vec3 w = motion.head<3>();
  const Vec3 v = motion.tail<3>();
  Vec6 out;
  out.head<3>() = I * w + h.cross(v);
  out.tail<3>() = m * v + w.cross(h);
  return out;
}

SpatialInertia SpatialInertia::to_parent(const SpatialTransform& x) const {
  // Mass distribution moved by the rigid placement: centre c' = E^T c + r.
  // With h' = E^T h the rotated first moment:
  //   I_p = E^T I E + 2 (h'.r) 1 - h' r^T - r h'^T + m (|r|^2 1 - r r^T),
  //   h_p = h' + m r.
  // No division by the mass, so massless (virtual) links stay exact zeros.
  const Mat3 et = x.E.transpose();
  const Vec3 hr = et * h;
  const Vec3& r = x.r;
  SpatialInertia out;
  out.I = et * I * x.E + (2 * hr.dot(r)) * Mat3::Identity() - hr * r.transpose() -
          r * hr.transpose() + m * (r.squaredNorm() * Mat3::Identity() - r * r.transpose());
  out.h = hr + m * r;
  out.m = m;
  return out;
}

SpatialInertia& SpatialInertia::operator+=(const SpatialInertia& o) {
  I += o.I;
  h += o.h;
  m += o.m;
  return *this;
}

Vec6 subspace_transpose_times_force(std::span<const Vec6> columns, const Vec6& f) {
  Vec6 out = Vec6::Zero();
  for (std::size_t k = 0; k < columns.size() && k < 6; ++k) out[k] = columns[k].dot(f);
  return out;
}

namespace {

std::size_t parent_of(const LowPhyScene& scene, std::size_t link) {
  const auto& p = scene.links[link].parent;
  if (!p) fatal("The non-root link must have a parent");
  check_index(*p, scene.links.size(), "parent link");
  return *p;
}

const SceneJoint& joint_of(const LowPhyScene& scene, std::size_t link) {
  const std::size_t ji = scene.links[link].joint;
  check_index(ji, scene.joints.size(), "link joint");
  const SceneJoint& j = scene.joints[ji];
  if (j.dof_vel_index > scene.motion_subspaces.size() ||
      j.dof_count() > scene.motion_subspaces.size() - j.dof_vel_index) {
    fatal("range end index {} out of range for slice of length {}", j.dof_vel_index + j.dof_count(),
          scene.motion_subspaces.size());
  }
  return j;
}

}  // namespace

void composite_rigid_body_inertia(const LowPhyScene& scene,
                                  std::span<const model::LinkInertia> inertias,
                                  std::span<const SpatialTransform> local_poses,
                                  std::span<Real> mass_matrix, kavel_utils::WorkspacePool& pool) {
  const std::size_t nlinks = scene.links.size();
  check_index(nlinks - 1, inertias.size(), "link inertias");
  check_index(nlinks - 1, local_poses.size(), "link local poses");
  auto composite = pool.checkout<std::vector<SpatialInertia>>();
  composite->reserve(nlinks);
  for (std::size_t i = 0; i < nlinks; ++i) composite->push_back(SpatialInertia::from(inertias[i]));

  for (const model::Articulation& art : scene.articulations) {
    const std::size_t n = art.ndof;
    const std::size_t o = art.mass_matrix_offset;
    const std::size_t s = art.dof_start;
    if (o > mass_matrix.size() || n * n > mass_matrix.size() - o) {
      fatal("range end index {} out of range for slice of length {}", o + n * n,
            mass_matrix.size());
    }
    auto H = [&](std::size_t r, std::size_t c) -> Real& {
      if (r >= n || c >= n) fatal("Matrix index out of bounds.");
      return mass_matrix[o + r + c * n];
    };
    for (std::size_t i = art.link_start + art.link_count; i-- > art.link_start;) {
      const std::size_t p = parent_of(scene, i);
      if (p != 0) (*composite)[p] += (*composite)[i].to_parent(local_poses[i]);
      const SceneJoint& ji = joint_of(scene, i);
      const std::size_t nj = ji.dof_count();
      const std::size_t d = ji.dof_vel_index - s;
      Vec6 F[3];
      const Vec6* S = &scene.motion_subspaces[ji.dof_vel_index];
      for (std::size_t k = 0; k < nj; ++k) F[k] = (*composite)[i].apply(S[k]);
      for (std::size_t a = 0; a < nj; ++a) {
        for (std::size_t b = 0; b < nj; ++b) H(d + a, d + b) = S[a].dot(F[b]);
      }
      std::size_t j = i;
      while (true) {
        const std::size_t pj = parent_of(scene, j);
        if (pj == 0) break;
        for (std::size_t k = 0; k < nj; ++k) F[k] = local_poses[j].apply_force_transpose(F[k]);
        j = pj;
        const SceneJoint& jj = joint_of(scene, j);
        const std::size_t e = jj.dof_vel_index - s;
        const Vec6* Sj = &scene.motion_subspaces[jj.dof_vel_index];
        for (std::size_t a = 0; a < nj; ++a) {
          for (std::size_t c = 0; c < jj.dof_count(); ++c) {
            const Real val = F[a].dot(Sj[c]);
            H(d + a, e + c) = val;
            H(e + c, d + a) = val;
          }
        }
      }
    }
  }
}

void compute_bias_forces(const LowPhyScene& scene, std::span<const model::LinkInertia> inertias,
                         const BiasInputs& in, std::vector<Real>& bias_forces,
                         std::vector<Vec6>& acc, std::vector<Vec6>& force) {
  const std::size_t n = scene.links.size();
  acc.resize(n, Vec6::Zero());
  force.resize(n, Vec6::Zero());
  bias_forces.resize(scene.num_dof_vel, Real(0));
  if (n <= 1) return;
  check_index(n - 1, inertias.size(), "link inertias");
  check_index(n - 1, in.kinematics.local_poses.size(), "link local poses");
  check_index(n - 1, in.kinematics.velocities.size(), "link velocities");
  check_index(n - 1, in.kinematics.joint_velocities.size(), "link joint velocities");
  check_index(n - 1, in.external_forces.size(), "link forces");
  acc[0] = in.base_acceleration;
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t p = parent_of(scene, i);
    const SceneJoint& j = joint_of(scene, i);
    check_index(j.dof_vel_index + j.dof_count() - 1, in.joint_accelerations.size(),
                "joint accelerations");
    const SpatialTransform& x = in.kinematics.local_poses[i];
    const Vec6& v = in.kinematics.velocities[i];
    Vec6 a = x.apply_motion(acc[p]) + cross_motion(v, in.kinematics.joint_velocities[i]);
    for (std::size_t k = 0; k < j.dof_count(); ++k) {
      a +=
          scene.motion_subspaces[j.dof_vel_index + k] * in.joint_accelerations[j.dof_vel_index + k];
    }
    acc[i] = a;
    if (scene.links[i].is_virtual) {
      force[i].setZero();
    } else {
      const SpatialInertia I = SpatialInertia::from(inertias[i]);
      force[i] = I.apply(a) + cross_force(v, I.apply(v)) - in.external_forces[i];
    }
  }
  for (std::size_t i = n; i-- > 1;) {
    const SceneJoint& j = joint_of(scene, i);
    check_index(j.dof_vel_index + j.dof_count() - 1, bias_forces.size(), "bias forces");
    const Vec6 tau = subspace_transpose_times_force(
        std::span<const Vec6>(&scene.motion_subspaces[j.dof_vel_index], j.dof_count()), force[i]);
    for (std::size_t k = 0; k < j.dof_count(); ++k) bias_forces[j.dof_vel_index + k] = tau[k];
    const std::size_t p = parent_of(scene, i);
    if (p != 0) force[p] += in.kinematics.local_poses[i].apply_force_transpose(force[i]);
  }
}

}  // namespace kavelune_core::algorithm
