#pragma once
// Link: a handle on one apparent link of a compiled model, and what a world
// says about it: its pose and velocity, its mocap pose, and per-world
// overrides of its mass, centre of mass and rotational inertia.
//
// Overrides never touch the model. A world's first applied override copies
// both inertia tables (apparent and low-level) into the world; the apparent
// entry is replaced and the carrying low-level link's entry changes by the
// difference, moved through the link's local frame, so that other links
// merged into the same low-level link keep their contributions.

#include <array>
#include <optional>
#include <span>

#include "kavelune-core/anyset.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/pose.h"

namespace kavelune_hl {

struct Link {
  const kavelune_core::AnySet* model_set = nullptr;
  const kavelune_core::model::LowPhyScene* scene = nullptr;
  const ApparentModel* model = nullptr;
  Index index = 0;

  // The handle of link `index` (checked against both link tables).
  static Link of(const kavelune_core::AnySet& model_set, Index index);

  const ApparentLink& record() const { return model->links[index]; }
  const LinkLower& lower() const { return model->link_frames[index]; }

  // The link's world transform from a world's GlobalTransforms entries.
  RigidTransform pose_from_transforms(std::span<const kavelune_core::SpatialTransform> t) const;
  // Angular then linear velocity of the link's origin, in world axes.
  std::array<Real, 6> world_velocity(const kavelune_core::AnySet& world) const;
  // Writes a mocap link's pose into the world (fatal for any other link).
  void set_pose_unchecked(kavelune_core::AnySet& world, const Quat& rotation,
                          const Vec3& translation) const;

  // Each returns whether the override was applied; a refused call changes
  // nothing.
  bool set_mass_override(Real mass, kavelune_core::AnySet& world) const;
  bool set_center_of_mass_override(const Vec3& com, kavelune_core::AnySet& world) const;
  // [Ixx, Iyy, Izz, Ixy, Ixz, Iyz] about the centre of mass, link axes.
  bool set_inertia_override(const std::array<Real, 6>& t, kavelune_core::AnySet& world) const;
  bool set_principal_inertia_override(const Vec3& moments, const Quat& q,
                                      kavelune_core::AnySet& world) const;
  // The common update; tensor in the order Ixx, Ixy, Ixz, Iyy, Iyz, Izz.
  bool update_inertia_override(std::optional<Real> mass, std::optional<Vec3> com,
                               std::optional<Mat3> tensor, kavelune_core::AnySet& world) const;
};

// The children of a link, in the order of its `children` list, as handles;
// each child index is checked against both link tables.
struct LinkChildren {
  Link parent;
  std::size_t cursor = 0;

  std::optional<Link> next();
};

// Eigenvalues and principal-axes rotation of the tensor given as Ixx, Ixy,
// Ixz, Iyy, Iyz, Izz.
std::pair<Vec3, Quat> principal_axes(const std::array<Real, 6>& tensor);

}  // namespace kavelune_hl
