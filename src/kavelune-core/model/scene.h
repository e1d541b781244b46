#pragma once
// LowPhyScene: the compiled, read-only mechanical system every step stage
// works on. Link 0 is the world link; every other link has exactly one joint
// (joint k belongs to link k + 1) and a parent with a smaller index. Links
// are stored in tree order, so positions, dofs, joints and the links of an
// articulation are contiguous. The scene is built once by SceneBuilder and
// never changes afterwards.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavelune-core/model/collider.h"
#include "kavelune-core/model/constraint.h"
#include "kavelune-core/spatial.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::model {

using Index = std::uint64_t;
inline constexpr Index kNone = ~Index{0};

enum class JointKind : std::uint8_t { Hinge = 0, Slide = 1, R3 = 2, T3 = 3 };

// Positions per kind: 1, 1, 4 (quaternion x, y, z, w), 3.
constexpr Index joint_pos_count(JointKind k) {
  constexpr Index counts[] = {1, 1, 4, 3};
  return counts[static_cast<int>(k)];
}
// Dofs per kind: three when the kind is above Slide, else one.
constexpr Index joint_dof_count(JointKind k) {
  return static_cast<int>(k) > 1 ? 3 : 1;
}
std::string_view joint_kind_name(JointKind k);

// Ten numbers per link: inertia about the link origin (xx, xy, xz, yy, yz,
// zz), mass, and h = mass * centre of mass.
struct LinkInertia {
  std::array<Real, 6> inertia{};
  Real mass = 0;
  std::array<Real, 3> h{};

  static LinkInertia from(Real mass, const Vec3& com, const Mat3& inertia_about_origin);
  Mat3 rotational() const;
  Vec3 first_moment() const { return Vec3(h[0], h[1], h[2]); }
};

struct SceneLink {
  std::optional<Index> parent;
  std::vector<Index> children;
  std::vector<Index> colliders;
  SpatialTransform joint_frame;  // parent frame -> joint frame
  Index joint = kNone;
  bool is_virtual = false;  // added without inertia: no force in the bias pass
};

struct SceneJoint {
  Index dof_pos_index = 0;
  Index dof_vel_index = 0;
  std::int64_t limit = -1;  // into dof_limits (Hinge, Slide) or spherical_limits (R3)
  Index link = 0;
  Real frictionloss_damping = 0;
  Real frictionloss_impedance = 0;
  Vec3 axis = Vec3::UnitZ();  // in the link frame (Hinge, Slide)
  Real extra = 0;             // carried from the link description, read by no core stage
  JointKind kind = JointKind::Hinge;

  Index pos_count() const { return joint_pos_count(kind); }
  Index dof_count() const { return joint_dof_count(kind); }
};

struct Articulation {
  std::vector<Index> dof_parents;  // articulation-local; kNone at a root dof
  std::vector<std::pair<Index, Index>> link_dof_ranges;
  Index link_start = 0;
  Index link_count = 0;
  Index joint_start = 0;
  Index joint_count = 0;
  Index dof_start = 0;
  Index ndof = 0;
  Index mass_matrix_offset = 0;
  bool has_acc_damping = false;

  static Articulation make(const std::vector<SceneLink>& links,
                           const std::vector<SceneJoint>& joints, Index link_start,
                           Index link_count, Index mass_matrix_offset, bool has_acc_damping);
};

struct Mocap {
  std::vector<Index> colliders;
  SpatialTransform pose;
};

struct DofLimit {
  ForceDesc force;
  Index dof_vel_index = 0;
  Index dof_pos_index = 0;
  Real lower = 0;
  Real upper = 0;
};

struct SphericalLimit {
  ForceDesc force;
  Index dof_vel_index = 0;
  Index dof_pos_index = 0;
  Real angle = 0;
};

struct DofSpring {
  Index dof_pos_index = 0;
  Index dof_vel_index = 0;
  Real stiffness = 0;
  Real target_pos = 0;
  std::uint8_t acceleration_mode = 0;  // 0 force, 1 acceleration
};

struct LowPhyScene {
  static constexpr std::string_view kTypePath = type_paths::kLowPhyScene;

  std::uint64_t shape_axis = 2;  // cylinders and capsules extend along it: 0 X, 1 Y, 2 Z
  std::vector<SceneLink> links;
  std::vector<Mocap> mocaps;
  std::vector<Collider> colliders;
  std::vector<SceneJoint> joints;
  std::vector<Real> joint_force_dampings;  // per joint
  std::vector<Articulation> articulations;
  std::vector<Index> link_to_articulation;  // per link; kNone for the world link
  std::vector<Index> extra_indices;         // kept empty by the builder
  Index mass_matrix_size = 0;               // sum of ndof^2 over articulations
  std::vector<DofLimit> dof_limits;
  std::vector<SphericalLimit> spherical_limits;
  std::vector<Vec6> motion_subspaces;  // per dof, in its link's frame
  std::vector<Real> dof_acc_dampings;  // per dof
  std::vector<DofSpring> dof_springs;
  std::vector<Index> dof_to_link;  // per dof
  Index num_dof_pos = 0;
  Index num_dof_vel = 0;

  std::size_t link_count() const { return links.size(); }
};

// Lists the builder collects next to the scene; the compiler stores each as
// a model component of its own.
struct LinkInertias {
  static constexpr std::string_view kTypePath = type_paths::kLinkInertias;
  std::vector<LinkInertia> items;  // per link
};
struct JointArmatures {
  static constexpr std::string_view kTypePath = type_paths::kJointArmatures;
  std::vector<Real> items;  // per joint
};
struct JointFrictionLosses {
  static constexpr std::string_view kTypePath = type_paths::kJointFrictionLosses;
  std::vector<Real> items;  // per joint
};

struct SubtreeModel {
  static constexpr std::string_view kTypePath = type_paths::kSubtreeModel;
  std::vector<Real> subtree_masses;  // entry 0: total mass of all links

  static SubtreeModel make(const LowPhyScene& scene, const LinkInertias& inertias);
};

// Two distinct indices, smaller first.
struct OrderedPair {
  Index first;
  Index second;
  static OrderedPair make(Index a, Index b);
  friend bool operator==(const OrderedPair&, const OrderedPair&) = default;
};

// The link, its parent, grandparent and so on, stopping before the world link.
void collect_link_chain(std::vector<Index>& out, const LowPhyScene& scene, Index link);

// Error text of the first R3 joint whose quaternion is not of unit length
// (within 1e-4), or nothing.
std::optional<std::string> validate_ball_quaternions(std::span<const SceneJoint> joints,
                                                     std::span<const Real> dof_pos);

// Joint transform of an R3 joint: the transpose of the quaternion's rotation
// in homogeneous form (not normalised), zero translation, joint velocity
// (the three dof velocities; 0).
struct JointMotion {
  SpatialTransform transform;
  Vec6 velocity = Vec6::Zero();
};
JointMotion ball_joint_transform(const std::array<Real, 4>& q, const Vec3& dof_vel);

}  // namespace kavelune_core::model
