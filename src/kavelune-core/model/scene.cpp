#include "kavelune-core/model/scene.h"

#include <cmath>

#include <fmt/format.h>

#include "kavel-utils/enum_names.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"

namespace kavelune_core::model {

using kavel_utils::check_index;
using kavel_utils::fatal;

std::string_view joint_kind_name(JointKind k) {
  static constexpr auto kNames = std::to_array<kavel_utils::EnumName<JointKind>>({
      {JointKind::Hinge, "Hinge"},
      {JointKind::Slide, "Slide"},
      {JointKind::R3, "R3"},
      {JointKind::T3, "T3"},
  });
  return kavel_utils::enum_name(kNames, k, "?");
}

LinkInertia LinkInertia::from(Real mass, const Vec3& com, const Mat3& i) {
  LinkInertia out;
  out.inertia = {i(0, 0), i(0, 1), i(0, 2), i(1, 1), i(1, 2), i(2, 2)};
  out.mass = mass;
  out.h = {mass * com.x(), mass * com.y(), mass * com.z()};
  return out;
}

Mat3 LinkInertia::rotational() const {
  Mat3 m;
  m << inertia[0], inertia[1], inertia[2], inertia[1], inertia[3], inertia[4], inertia[2],
      inertia[4], inertia[5];
  return m;
}

Articulation Articulation::make(const std::vector<SceneLink>& links,
                                const std::vector<SceneJoint>& joints, Index link_start,
                                Index link_count, Index mass_matrix_offset, bool has_acc_damping) {
  if (link_count == 0 || link_start >= links.size() || link_count > links.size() - link_start) {
    fatal("range end index {} out of range for slice of length {}", link_start + link_count,
          links.size());
  }
  Articulation a;
  a.link_start = link_start;
  a.link_count = link_count;
  a.mass_matrix_offset = mass_matrix_offset;
  a.has_acc_damping = has_acc_damping;
  a.joint_start = links[link_start].joint;
  a.joint_count = link_count;
  check_index(a.joint_start, joints.size(), "articulation joint start");
  if (a.joint_count > joints.size() - a.joint_start) {
    fatal("range end index {} out of range for slice of length {}", a.joint_start + a.joint_count,
          joints.size());
  }
  a.dof_start = joints[a.joint_start].dof_vel_index;
  for (Index j = a.joint_start; j < a.joint_start + a.joint_count; ++j)
    a.ndof += joints[j].dof_count();

  a.dof_parents.assign(a.ndof, kNone);
  for (Index j = a.joint_start; j < a.joint_start + a.joint_count; ++j) {
    const SceneJoint& joint = joints[j];
    const Index d = joint.dof_vel_index - a.dof_start;
    const Index n = joint.dof_count();
    check_index(d + n - 1, a.ndof, "articulation dof");
    for (Index k = 1; k < n; ++k) a.dof_parents[d + k] = d + k - 1;
    check_index(joint.link, links.size(), "joint link");
    const auto& parent = links[joint.link].parent;
    if (!parent || *parent == 0) {
      a.dof_parents[d] = kNone;
    } else {
      check_index(*parent, links.size(), "parent link");
      const Index pj = links[*parent].joint;
      check_index(pj, joints.size(), "parent joint");
      a.dof_parents[d] = joints[pj].dof_vel_index - a.dof_start + joints[pj].dof_count() - 1;
    }
  }
  Index s = 0;
  for (Index l = link_start; l < link_start + link_count; ++l) {
    const Index n = joints[links[l].joint].dof_count();
    a.link_dof_ranges.emplace_back(s, s + n);
    s += n;
  }
  return a;
}

SubtreeModel SubtreeModel::make(const LowPhyScene& scene, const LinkInertias& inertias) {
  SubtreeModel out;
  out.subtree_masses.assign(scene.links.size(), Real(0));
  for (std::size_t i = scene.links.size(); i-- > 1;) {
    const auto& parent = scene.links[i].parent;
    if (!parent) fatal("parent must exist");
    check_index(i, inertias.items.size(), "link inertia");
    check_index(*parent, out.subtree_masses.size(), "parent link");
    out.subtree_masses[i] += inertias.items[i].mass;
    out.subtree_masses[*parent] += out.subtree_masses[i];
  }
  return out;
}

OrderedPair OrderedPair::make(Index a, Index b) {
  if (a == b) fatal("OrderedPair cannot have the same indices");
  return a < b ? OrderedPair{a, b} : OrderedPair{b, a};
}

void collect_link_chain(std::vector<Index>& out, const LowPhyScene& scene, Index link) {
  out.clear();
  Index cur = link;
  while (cur != 0) {
    check_index(cur, scene.links.size(), "link chain");
    out.push_back(cur);
    const auto& parent = scene.links[cur].parent;
    if (!parent) break;
    cur = *parent;
  }
}

std::optional<std::string> validate_ball_quaternions(std::span<const SceneJoint> joints,
                                                     std::span<const Real> dof_pos) {
  for (const SceneJoint& j : joints) {
    if (j.kind != JointKind::R3) continue;
    if (j.dof_pos_index > dof_pos.size() || dof_pos.size() - j.dof_pos_index < 4) {
      fatal("range end index {} out of range for slice of length {}", j.dof_pos_index + 4,
            dof_pos.size());
    }
    const Real* q = dof_pos.data() + j.dof_pos_index;
    const Real n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!std::isfinite(n) || std::abs(n - Real(1)) > Real(1e-4)) {
      std::string values;
      kavel_utils::append_debug(values, std::vector<Real>(q, q + 4));
      return fmt::format(
          "The dof pos at index {} is invalid: {}, it should be a normalized quaternion.",
          j.dof_pos_index, values);
    }
  }
  return std::nullopt;
}

JointMotion ball_joint_transform(const std::array<Real, 4>& q, const Vec3& dof_vel) {
  const Real x = q[0], y = q[1], z = q[2], w = q[3];
  // Rotation of the quaternion in homogeneous form; E is its transpose.
  Mat3 rot;
  rot(0, 0) = w * w + x * x - y * y - z * z;
  rot(1, 1) = w * w - x * x + y * y - z * z;
  rot(2, 2) = w * w - x * x - y * y + z * z;
  rot(0, 1) = 2 * (x * y - z * w);
  rot(0, 2) = 2 * (x * z + y * w);
  rot(1, 0) = 2 * (x * y + z * w);
  rot(1, 2) = 2 * (y * z - x * w);
  rot(2, 0) = 2 * (x * z - y * w);
  rot(2, 1) = 2 * (y * z + x * w);
  JointMotion out;
  out.transform.E = rot.transpose();
  out.transform.r.setZero();
  out.velocity.head<3>() = dof_vel;
  out.velocity.tail<3>().setZero();
  return out;
}

}  // namespace kavelune_core::model
