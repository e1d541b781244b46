#include "kavelune-core/model/scene_builder.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace kavelune_core::model {

using kavel_utils::check_index;
using kavel_utils::fatal;

SceneBuilder::SceneBuilder(std::uint64_t shape_axis) {
  out_.scene.shape_axis = shape_axis;
  out_.scene.links.push_back(SceneLink{});  // the world link
  out_.link_inertias.items.push_back(LinkInertia{});
}

Index SceneBuilder::add_link(const LinkDesc& d) {
  LowPhyScene& s = out_.scene;
  const Index link = s.links.size();
  if (d.parent >= link) fatal("Invalid parent link index {}", d.parent);
  if (static_cast<int>(d.kind) > 3) fatal("invalid joint kind {}", static_cast<int>(d.kind));
  const Index npos = joint_pos_count(d.kind);
  const Index ndof = joint_dof_count(d.kind);

  out_.joint_friction_losses.items.push_back(d.frictionloss);

  if (static_cast<int>(d.kind) > 1 || d.spring_damper_mode >= 2) {
    s.joint_force_dampings.push_back(0);
    for (Index k = 0; k < ndof; ++k) s.dof_acc_dampings.push_back(0);
  } else {
    // max(damping, 0), a NaN damping counting as 0.
    const Real damping = d.damping > 0 ? d.damping : Real(0);
    if (d.spring_damper_mode == 1) {
      s.dof_acc_dampings.push_back(damping);
      s.joint_force_dampings.push_back(0);
    } else {
      s.dof_acc_dampings.push_back(0);
      s.joint_force_dampings.push_back(damping);
    }
    s.dof_springs.push_back(DofSpring{s.num_dof_pos, s.num_dof_vel, d.stiffness, d.spring_target,
                                      d.spring_damper_mode});
  }

  std::int64_t limit = -1;
  const bool limited = std::isfinite(d.lower) || std::isfinite(d.upper);
  if (limited && (d.kind == JointKind::Hinge || d.kind == JointKind::Slide)) {
    limit = static_cast<std::int64_t>(s.dof_limits.size());
    s.dof_limits.push_back(DofLimit{d.limit_force, s.num_dof_vel, s.num_dof_pos, d.lower, d.upper});
  } else if (limited && d.kind == JointKind::R3) {
    limit = static_cast<std::int64_t>(s.spherical_limits.size());
    s.spherical_limits.push_back(
        SphericalLimit{d.limit_force, s.num_dof_vel, s.num_dof_pos, d.upper});
  }

  SceneJoint joint;
  joint.dof_pos_index = s.num_dof_pos;
  joint.dof_vel_index = s.num_dof_vel;
  joint.limit = limit;
  joint.link = link;
  joint.frictionloss_damping = d.frictionloss_damping;
  joint.frictionloss_impedance = d.frictionloss_impedance;
  joint.axis = d.axis;
  joint.extra = d.extra;
  joint.kind = d.kind;
  s.joints.push_back(joint);
  out_.joint_armatures.items.push_back(d.armature);

  switch (d.kind) {
    case JointKind::Hinge: {
      Vec6 col;
      col << d.axis, Vec3::Zero();
      s.motion_subspaces.push_back(col);
      break;
    }
    case JointKind::Slide: {
      Vec6 col;
      col << Vec3::Zero(), d.axis;
      s.motion_subspaces.push_back(col);
      break;
    }
    case JointKind::R3:
    case JointKind::T3:
      for (int k = 0; k < 3; ++k) {
        Vec6 col = Vec6::Zero();
        col[d.kind == JointKind::R3 ? k : 3 + k] = 1;
        s.motion_subspaces.push_back(col);
      }
      break;
  }

  s.num_dof_vel += ndof;
  s.num_dof_pos += npos;

  SceneLink l;
  l.parent = d.parent;
  l.joint_frame = d.joint_frame;
  l.joint = s.joints.size() - 1;
  l.is_virtual = !d.inertia.has_value();
  s.links.push_back(std::move(l));
  out_.link_inertias.items.push_back(d.inertia.value_or(LinkInertia{}));
  s.links[d.parent].children.push_back(link);
  return link;
}

void SceneBuilder::add_collider(const Collider& c) {
  LowPhyScene& s = out_.scene;
  if (c.mask.group == 0 && c.mask.collide_with == 0) {
    fatal("collision mask of the collider is all zero. no need add it for collision");
  }
  if (c.material >= out_.materials.items.size()) {
    fatal("material_index {} out of range ({})", c.material, out_.materials.items.size());
  }
  const Index index = s.colliders.size();
  if (c.owner_kind == OwnerKind::Mocap) {
    check_index(c.owner, s.mocaps.size(), "collider owner mocap");
    s.colliders.push_back(c);
    s.mocaps[c.owner].colliders.push_back(index);
  } else {
    check_index(c.owner, s.links.size(), "collider owner link");
    s.colliders.push_back(c);
    s.links[c.owner].colliders.push_back(index);
  }
}

Index SceneBuilder::add_mocap(const SpatialTransform& pose) {
  out_.scene.mocaps.push_back(Mocap{{}, pose});
  return out_.scene.mocaps.size() - 1;
}

Index SceneBuilder::add_material(const PhysMaterial& material) {
  out_.materials.items.push_back(material);
  return out_.materials.items.size() - 1;
}

void SceneBuilder::finish_articulation(Index link_start, Index link_count, bool flag,
                                       Index& running) {
  LowPhyScene& s = out_.scene;
  Articulation a = Articulation::make(s.links, s.joints, link_start, link_count, running, flag);
  running += a.ndof * a.ndof;
  s.mass_matrix_size += a.ndof * a.ndof;
  const Index index = s.articulations.size();
  for (Index l = link_start; l < link_start + link_count; ++l) s.link_to_articulation[l] = index;
  s.articulations.push_back(std::move(a));
}

void SceneBuilder::build_articulations() {
  LowPhyScene& s = out_.scene;
  s.articulations.clear();
  s.link_to_articulation.assign(s.links.size(), kNone);
  s.mass_matrix_size = 0;
  Index running = 0;
  struct Open {
    Index link_start;
    Index link_count;
    bool flag;
  };
  std::optional<Open> open;
  for (Index i = 1; i < s.links.size(); ++i) {
    const auto& parent = s.links[i].parent;
    if (!parent) fatal("parent must exist for non-base link");
    if (*parent == 0) {
      if (open) finish_articulation(open->link_start, open->link_count, open->flag, running);
      open = Open{i, 1, false};
    } else {
      if (!open) fatal("builder must exist");
      if (*parent < open->link_start) fatal("assertion failed: parent >= builder.link_start");
      ++open->link_count;
    }
    const SceneJoint& joint = s.joints[s.links[i].joint];
    for (Index k = 0; k < joint.dof_count(); ++k) {
      check_index(joint.dof_vel_index + k, s.dof_acc_dampings.size(), "dof acc damping");
      if (s.dof_acc_dampings[joint.dof_vel_index + k] > 0) open->flag = true;
    }
  }
  if (open) finish_articulation(open->link_start, open->link_count, open->flag, running);
}

void SceneBuilder::build_dof_link_map() {
  LowPhyScene& s = out_.scene;
  s.dof_to_link.assign(s.num_dof_vel, 0);
  if (s.links.size() < 2) return;
  for (Index k = 1; k < s.links.size(); ++k) {
    const SceneJoint& joint = s.joints[s.links[k].joint];
    for (Index d = 0; d < joint.dof_count(); ++d) {
      check_index(joint.dof_vel_index + d, s.dof_to_link.size(), "dof to link");
      s.dof_to_link[joint.dof_vel_index + d] = k;
    }
  }
}

}  // namespace kavelune_core::model
