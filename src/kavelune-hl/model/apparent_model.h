#pragma once
// kavelune-hl: the high-level model and its compiler.
//
// Design note
// -----------
// ApparentModel describes the articulated scene in the scene's own terms:
// bodies, their links in depth-first pre-order, the links' joints and geoms
// (world geoms first), floating bases and one name table per kind. The
// link-tree compile builds it from a World, merges jointless links into the
// nearest link that moves on its own (or into the world), and lowers the
// rest into the core's LowPhyScene, where every link has exactly one joint.
// The lowering leaves its trace here: each link's LinkLower (which low-level
// link or mocap entry carries it and where, in that carrier's frame, the
// link sits), each joint's and floating base's low-level joint, and each
// geom's range of low-level colliders.
//
// After the compile the model is read-only and shared by every world and
// thread. Per-world state (inertia overrides, mocap poses) lives in the
// world's data (see link.h). Scene faults found while compiling are
// CompileErrors; broken invariants are fatal.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brevant-scene-descriptor/multibody/body.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/compile_error.h"
#include "kavelune-hl/model/inertia.h"
#include "kavelune-hl/type_paths.h"

namespace kavelune_hl {

namespace bsd = brevant_scene_descriptor;
using kavelune_core::model::Index;
using kavelune_core::model::kNone;

struct BodyKind {
  enum class Tag : std::uint8_t { Fixed = 0, Floating = 1, Jointed = 2 };
  Tag tag = Tag::Fixed;
  bool mocap = false;           // Fixed
  Index floating_base = kNone;  // Floating
};

struct ApparentBody {
  std::optional<std::string> name;
  BodyKind kind;
  Index root_link = 0;
  Index link_count = 0;
  Index first_joint = 0;
  Index joint_count = 0;
  Index first_geom = 0;
  Index geom_count = 0;
};

struct ApparentLink {
  std::optional<Index> parent;
  bool has_joints = false;
  Index first_joint = 0;
  Index joint_count = 0;
  std::vector<Index> children;
  std::vector<Index> geoms;
  std::optional<std::string> name;
  Quat local_rotation = Quat::Identity();
  Index body = 0;
  Vec3 local_translation = Vec3::Zero();
  Real gravcomp = 0;
  bool disable_self_collision = false;
};

struct ApparentJoint {
  bsd::Joint joint;
  Index link = 0;
  Index low_joint = kNone;
};

struct ApparentGeom {
  std::optional<Index> link;
  bsd::Geometry geom;
};

struct ApparentFloatingBase {
  std::optional<std::string> name;
  float friction_loss = 0;
  float armature = 0;
  Index body = 0;
  Index low_joint = kNone;
};

// Where a link's frame sits in the frame of the low-level link carrying it:
// a point p of the link lies at R p + t.
struct LocalFrame {
  Mat3 R = Mat3::Identity();
  Vec3 t = Vec3::Zero();
  Vec3 transform_point(const Vec3& p) const { return R * p + t; }
};

// How an apparent link was lowered: carried by the last of `num` low-level
// links from `index` (ty Link), or by mocap entry `index` (ty Mocap).
struct LinkLower {
  enum class Ty : std::uint64_t { Link = 0, Mocap = 1 };
  Ty ty = Ty::Link;
  Index index = 0;
  Index num = 1;
  std::optional<LocalFrame> local;

  Index carrier() const { return ty == Ty::Link ? index + num - 1 : index; }
  Vec3 transform_point(const Vec3& p) const { return local ? local->transform_point(p) : p; }
};

struct LowGeometryMap {
  Index first_collider = 0;
  Index collider_count = 0;
  Index material = 0;
};

struct ApparentModel;

struct GeomView {
  const ApparentModel* model = nullptr;
  const ApparentGeom* geom = nullptr;
  Index index = 0;
  Index first_collider = 0;
  Index collider_count = 0;
};

struct ApparentModel {
  static constexpr std::string_view kTypePath = type_paths::kApparentModel;

  std::vector<ApparentBody> bodies;
  std::vector<ApparentLink> links;
  std::vector<LinkLower> link_frames;
  std::vector<ApparentGeom> geoms;
  std::vector<LowGeometryMap> low_geometry_maps;
  std::vector<Index> collider_geoms;
  std::vector<ApparentJoint> joints;
  std::vector<ApparentFloatingBase> floating_bases;
  std::unordered_map<std::string, Index> body_names;
  std::unordered_map<std::string, Index> link_names;
  std::unordered_map<std::string, Index> geom_names;
  std::unordered_map<std::string, Index> floating_base_names;
  std::unordered_map<std::string, Index> joint_names;

  // Appends a geom; a duplicate name is a compile failure
  // "Duplicate geom name '<name>' ".
  Index add_geom(const bsd::Geometry& geom, std::optional<Index> link);

  struct SubtreeResult {
    Index root = 0;
    Index count = 0;
  };
  // Adds a scene link and its subtree, depth first, appending each link's
  // inertia (zero for a jointless link fixed to the world) to `inertias`.
  std::expected<SubtreeResult, CompileError> add_link_subtree(
      const bsd::Link& link, std::optional<Index> parent, Index body, bool fixed_to_world,
      std::uint64_t axis, const MeshModelSet& meshes, std::vector<LinkInertia>& inertias);

  // Stores the per-geom collider ranges and derives collider_geoms.
  void set_low_geometry_maps(std::vector<LowGeometryMap> maps, Index collider_count);

  // The geom named `name` with its collider range; an unknown name is the
  // error "missing geom :<name>".
  std::expected<GeomView, std::string> geom_by_name(std::string_view name) const;

  // The link named `name`, or nothing.
  std::optional<Index> find_link(std::string_view name) const;
};

// The two models most readers take together.
struct ModelView {
  const kavelune_core::model::LowPhyScene& scene;
  const ApparentModel& model;
  static ModelView of(const kavelune_core::AnySet& set);
};

// Writes a body's joint positions (with the floating base pose first when
// `include_floatingbase` and the body floats) into the world's DofKinematics.
// The length is checked before anything is read: "expected N values, got
// M"; a floating-base or ball quaternion that is not of unit length is
// "The floating base quaternion is invalid. [..]" or "The quaternion of
// joint '<name>' is invalid. [..]". Nothing is written on an error.
std::expected<void, std::string> set_body_dof_pos(const kavelune_core::AnySet& model, Index body,
                                                  kavelune_core::AnySet& world,
                                                  std::span<const Real> values,
                                                  bool include_floatingbase = true);

}  // namespace kavelune_hl
