#pragma once
// SceneBuilder assembles a LowPhyScene link by link: it hands out position
// and dof indices, joint indices, limit and spring records and motion
// subspaces so that the scene's invariants hold by construction. The
// compiler adds links parents first, then runs build_articulations and
// build_dof_link_map, then finish(). Single-threaded; preconditions the
// caller must keep are fatal when broken.

#include <limits>
#include <optional>

#include "kavelune-core/model/scene.h"

namespace kavelune_core::model {

struct LinkDesc {
  SpatialTransform joint_frame;
  Index parent = 0;
  ForceDesc limit_force;
  Real stiffness = 0;
  Real damping = 0;
  Real spring_target = 0;
  std::uint8_t spring_damper_mode = 2;  // 0 force, 1 acceleration, 2 none
  Vec3 axis = Vec3::UnitZ();
  Real armature = 0;
  Real lower = -std::numeric_limits<Real>::infinity();
  Real upper = std::numeric_limits<Real>::infinity();  // for R3 the cone angle
  Real frictionloss = 0;
  Real frictionloss_damping = 0;
  Real frictionloss_impedance = 0;
  Real extra = 0;
  JointKind kind = JointKind::Hinge;
  std::optional<LinkInertia> inertia;  // absent: a virtual link
};

// Everything the builder made: the scene and the lists that become model
// components of their own.
struct BuiltScene {
  LowPhyScene scene;
  LinkInertias link_inertias;
  JointArmatures joint_armatures;
  JointFrictionLosses joint_friction_losses;
  PhysMaterials materials;
};

class SceneBuilder {
 public:
  // `shape_axis` is the first word of the model's options.
  explicit SceneBuilder(std::uint64_t shape_axis = 2);

  Index add_link(const LinkDesc& desc);
  void add_collider(const Collider& collider);
  Index add_mocap(const SpatialTransform& pose);
  // Appends a material; its index is the list length before the append.
  Index add_material(const PhysMaterial& material);

  void build_articulations();
  void build_dof_link_map();

  const LowPhyScene& scene() const { return out_.scene; }
  const BuiltScene& built() const { return out_; }
  // Moves the lists out; the builder is spent.
  BuiltScene finish() { return std::move(out_); }

 private:
  void finish_articulation(Index link_start, Index link_count, bool flag, Index& running);

  BuiltScene out_;
};

}  // namespace kavelune_core::model
