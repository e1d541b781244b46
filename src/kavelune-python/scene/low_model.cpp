// `kavelune.low`: the low-level model view (`LowSceneModel`) and its record
// classes. Every property reads the compiled model under a shared borrow of
// the model object and hands out a new list of new records on every read;
// the records are plain copies, never linked back to the model.
//
// All lists go through `record_list`: one conversion over an owned record
// sequence and an element maker, so that a failing element releases the
// list and the records not yet converted.

#include <algorithm>
#include <cmath>

#include "kavelune-actuator/low/model.h"
#include "kavelune-broadphase/model.h"
#include "kavelune-collision/low_shapes.h"
#include "kavelune-core/model/collider.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-equality/low/model.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-python/layer/module_table.h"
#include "kavelune-python/module/bindings.h"
#include "kavelune-python/scene/hull_faces.h"
#include "kavelune-python/scene/low_records.h"
#include "kavelune-python/scene/scene_classes.h"
#include "kavelune-sensors/batches.h"
#include "kavelune-sensors/model.h"
#include "kavelune-tendon/low/model.h"

namespace kavelune_python {

namespace km = kavelune_core::model;

constexpr std::array<const char*, 4> kTargetTypes = {"floating_base", "joint", "tendon", "link"};

// --- record classes ----------------------------------------------------------------------

const ClassDecl& force_type_class() {
  static const ClassDecl& decl =
      ClassBuilder<EnumValue>("kavelune.low", "ForceType")
          .enumeration(
              {{"Hard", 0}, {"ForceSpring", 1}, {"AccelerationSpring", 2}, {"ImpedanceSpring", 3}})
          .build();
  return decl;
}

const ClassDecl& force_desc_class() {
  static const ClassDecl& decl =
      ClassBuilder<ForceDescRecord>("kavelune.low", "ForceDesc")
          .field<&ForceDescRecord::force_type, &force_type_class>(
              "force_type", "ForceType: The type of force model.")
          .field<&ForceDescRecord::coeff>(
              "coeff", "List[float]: The coefficients for the force model (length 7).")
          .build();
  return decl;
}

const ClassDecl& entity_class() {
  static const ClassDecl& decl =
      ClassBuilder<EntityRecord>("kavelune.low", "Entity")
          .field<&EntityRecord::ty>("ty",
                                    "str: The type of the entity, either \"link\" or \"mocap\".")
          .field<&EntityRecord::index>("index", "int: The index of the link or mocap in the model.")
          .build();
  return decl;
}

const ClassDecl& collision_mask_class() {
  static const ClassDecl& decl =
      ClassBuilder<CollisionMaskRecord>("kavelune.low", "CollisionMask")
          .field<&CollisionMaskRecord::group>("group", "int: The collision group of the collider.")
          .field<&CollisionMaskRecord::collide_with>(
              "collide_with", "int: The mask of the groups this collider collides with.")
          .build();
  return decl;
}

const ClassDecl& collider_class() {
  static const ClassDecl& decl =
      ClassBuilder<ColliderRecord>("kavelune.low", "Collider")
          .field<&ColliderRecord::parent, &entity_class>(
              "parent", "Entity: The link or mocap that carries the collider.")
          .field<&ColliderRecord::shape>("shape", "int: The shape id, numbered as `ColliderShape`.")
          .field<&ColliderRecord::size>(
              "size",
              "List[float]: The size by shape: sphere [radius, 0, 0]; cylinder and capsule\n"
              "[half_height, radius, 0]; cuboid the half extents; ellipsoid the semi-axes;\n"
              "otherwise zeros.")
          .field<&ColliderRecord::translation>(
              "translation", "List[float]: The translation relative to the parent.")
          .field<&ColliderRecord::rotation>(
              "rotation", "List[float]: The rotation relative to the parent (i, j, k, w).")
          .field<&ColliderRecord::priority>("priority", "int: The contact priority.")
          .field<&ColliderRecord::contact_force, &force_desc_class>(
              "contact_force", "ForceDesc: The contact force model.")
          .field<&ColliderRecord::friction>("friction",
                                            "List[float]: The three friction coefficients.")
          .field<&ColliderRecord::mask, &collision_mask_class>("mask",
                                                               "CollisionMask: The collision mask.")
          .field<&ColliderRecord::asset_index>(
              "asset_index",
              "int: The asset index of a height field, convex hull or SDF collider, else 0.")
          .field<&ColliderRecord::mesh_scale>("mesh_scale",
                                              "List[float]: The scale of the mesh asset.")
          .field<&ColliderRecord::margin>("margin",
                                          "float: The distance within which contacts are detected.")
          .field<&ColliderRecord::gap>(
              "gap", "float: The distance band that decides which contacts become constraints.")
          .field<&ColliderRecord::condim>("condim", "int: The contact dimensionality.")
          .field<&ColliderRecord::force_mix>("force_mix",
                                             "float: The mixing factor of the contact force.")
          .build();
  return decl;
}

const ClassDecl& collider_bound_class() {
  static const ClassDecl& decl =
      ClassBuilder<ColliderBoundRecord>("kavelune.low", "ColliderBound")
          .field<&ColliderBoundRecord::min>("min", "List[float]: The minimum corner.")
          .field<&ColliderBoundRecord::max>("max", "List[float]: The maximum corner.")
          .field<&ColliderBoundRecord::collider_index>("collider_index",
                                                       "int: The index of the collider.")
          .field<&ColliderBoundRecord::is_plane>(
              "is_plane", "bool: Whether the bound is that of an infinite plane.")
          .build();
  return decl;
}

const ClassDecl& low_mocap_class() {
  static const ClassDecl& decl =
      ClassBuilder<MocapRecord>("kavelune.low", "Mocap")
          .field<&MocapRecord::pose>("pose",
                                     "List[float]: The pose of the mocap in the world frame. 3 for "
                                     "translation, 4 for quaternion\nrotation (7 elements).")
          .build();
  return decl;
}

const ClassDecl& hull_plane_class() {
  static const ClassDecl& decl =
      ClassBuilder<HullPlaneRecord>("kavelune.low", "HullPlane")
          .field<&HullPlaneRecord::normal>("normal",
                                           "List[float]: The outward unit normal of the plane.")
          .field<&HullPlaneRecord::offset>("offset", "float: The offset of the plane.")
          .build();
  return decl;
}

const ClassDecl& convex_hull_class() {
  static const ClassDecl& decl =
      ClassBuilder<ConvexHullRecord>("kavelune.low", "ConvexHull")
          .field<&ConvexHullRecord::points>("points", "List[List[float]]: The hull's vertices.")
          .field<&ConvexHullRecord::bounding_planes, &hull_plane_class>(
              "bounding_planes", "List[HullPlane]: One plane per face.")
          .field<&ConvexHullRecord::face_vertex_indices>(
              "face_vertex_indices", "List[int]: The corners of all faces, one face after another.")
          .field<&ConvexHullRecord::face_indices_start>(
              "face_indices_start",
              "List[int]: Per face, where its corners begin in `face_vertex_indices`.")
          .field<&ConvexHullRecord::center>("center", "List[float]: The centre of the hull.")
          .field<&ConvexHullRecord::volume>("volume", "float: The enclosed volume.")
          .build();
  return decl;
}

const ClassDecl& dof_limit_class() {
  static const ClassDecl& decl =
      ClassBuilder<DofLimitRecord>("kavelune.low", "DofLimit")
          .field<&DofLimitRecord::dof_pos_index>("dof_pos_index",
                                                 "int: The position index of the DoF.")
          .field<&DofLimitRecord::dof_vel_index>("dof_vel_index",
                                                 "int: The velocity index of the DoF.")
          .field<&DofLimitRecord::lower>("lower", "float: The lower position limit.")
          .field<&DofLimitRecord::upper>("upper", "float: The upper position limit.")
          .field<&DofLimitRecord::force, &force_desc_class>(
              "force", "ForceDesc: The force model for the limit.")
          .build();
  return decl;
}

const ClassDecl& dof_spring_class() {
  static const ClassDecl& decl =
      ClassBuilder<DofSpringRecord>("kavelune.low", "DofSpring")
          .field<&DofSpringRecord::dof_pos_index>("dof_pos_index",
                                                  "int: The position index of the DoF.")
          .field<&DofSpringRecord::dof_vel_index>("dof_vel_index",
                                                  "int: The velocity index of the DoF.")
          .field<&DofSpringRecord::target_pos>("target_pos", "float: The target position.")
          .field<&DofSpringRecord::stiffness>("stiffness", "float: The spring stiffness.")
          .field<&DofSpringRecord::acceleration_mode>("acceleration_mode",
                                                      "bool: Whether acceleration mode is enabled.")
          .build();
  return decl;
}

const ClassDecl& spherical_limit_class() {
  static const ClassDecl& decl =
      ClassBuilder<SphericalLimitRecord>("kavelune.low", "SphericalLimit")
          .field<&SphericalLimitRecord::dof_pos_index>(
              "dof_pos_index", "int: The starting index of this joint's dof positions.")
          .field<&SphericalLimitRecord::dof_vel_index>(
              "dof_vel_index", "int: The starting index of this joint's dof velocities.")
          .field<&SphericalLimitRecord::limit>("limit",
                                               "float: Maximum allowed rotation angle (radians).")
          .field<&SphericalLimitRecord::force, &force_desc_class>(
              "force", "ForceDesc: The force model for the limit.")
          .build();
  return decl;
}

const ClassDecl& friction_loss_class() {
  static const ClassDecl& decl =
      ClassBuilder<FrictionLossRecord>("kavelune.low", "FrictionLoss")
          .field<&FrictionLossRecord::dof_vel_index>("dof_vel_index",
                                                     "int: The velocity index of the DoF.")
          .field<&FrictionLossRecord::friction_loss>("friction_loss",
                                                     "float: The friction loss value for the DoF.")
          .field<&FrictionLossRecord::damping>(
              "damping",
              "float: The damping coefficient for soft friction (from solreffriction).\n"
              "    When damping > 0 and impedance >= 0, soft friction mode is used.")
          .field<&FrictionLossRecord::impedance>(
              "impedance",
              "float: The impedance value for soft friction (from solimpfriction).\n"
              "    When damping > 0 and impedance >= 0, soft friction mode is used.")
          .build();
  return decl;
}

const ClassDecl& link_lower_class() {
  static const ClassDecl& decl =
      ClassBuilder<LinkLowerRecord>("kavelune.low", "LinkLower")
          .field<&LinkLowerRecord::ty>("ty",
                                       "str: The low-level entity type, could be \"link\" or "
                                       "\"mocap\".")
          .field<&LinkLowerRecord::index>("index", "int: The index of lower \"link\" or \"mocap\"")
          .field<&LinkLowerRecord::num>(
              "num",
              "int: When lower type is \"link\", there maybe multiple lower links for a "
              "high-level\nlink; When lower type is \"mocap\", this is always 1.     ")
          .field<&LinkLowerRecord::l2h_transform>(
              "l2h_transform",
              "List[float]: first 3 elements are the translation, next 4 elements are the\n"
              "quaternion rotation. Only valid when ty is \"link\".")
          .build();
  return decl;
}

const ClassDecl& equality_connect_class() {
  static const ClassDecl& decl =
      ClassBuilder<EqualityConnectRecord>("kavelune.low", "EqualityConnect")
          .field<&EqualityConnectRecord::active>("active", "bool: Whether the constraint is on.")
          .field<&EqualityConnectRecord::entity_a, &entity_class>("entity_a",
                                                                  "Entity: The first entity.")
          .field<&EqualityConnectRecord::entity_b, &entity_class>("entity_b",
                                                                  "Entity: The second entity.")
          .field<&EqualityConnectRecord::force_model, &force_desc_class>(
              "force_model", "ForceDesc: The force model of the constraint.")
          .field<&EqualityConnectRecord::anchor_a>("anchor_a",
                                                   "List[float]: The anchor in the first entity.")
          .field<&EqualityConnectRecord::anchor_b>("anchor_b",
                                                   "List[float]: The anchor in the second entity.")
          .build();
  return decl;
}

const ClassDecl& equality_weld_class() {
  static const ClassDecl& decl =
      ClassBuilder<EqualityWeldRecord>("kavelune.low", "EqualityWeld")
          .field<&EqualityWeldRecord::active>("active", "bool: Whether the constraint is on.")
          .field<&EqualityWeldRecord::entity_a, &entity_class>("entity_a",
                                                               "Entity: The first entity.")
          .field<&EqualityWeldRecord::entity_b, &entity_class>("entity_b",
                                                               "Entity: The second entity.")
          .field<&EqualityWeldRecord::force_model, &force_desc_class>(
              "force_model", "ForceDesc: The force model of the constraint.")
          .field<&EqualityWeldRecord::anchor_a>("anchor_a",
                                                "List[float]: The anchor in the first entity.")
          .field<&EqualityWeldRecord::anchor_b>("anchor_b",
                                                "List[float]: The anchor in the second entity.")
          .field<&EqualityWeldRecord::relative_rotation>(
              "relative_rotation", "List[float]: The rotation of b relative to a (i, j, k, w).")
          .field<&EqualityWeldRecord::torque_scale>("torque_scale",
                                                    "float: The scale of the torque rows.")
          .build();
  return decl;
}

const ClassDecl& equality_joint_class() {
  static const ClassDecl& decl =
      ClassBuilder<EqualityJointRecord>("kavelune.low", "EqualityJoint")
          .field<&EqualityJointRecord::active>("active", "bool: Whether the constraint is on.")
          .field<&EqualityJointRecord::joint_a>("joint_a", "int: The first joint.")
          .field<&EqualityJointRecord::joint_b>(
              "joint_b", "Optional[int]: The second joint, or None for a fixed entity.")
          .field<&EqualityJointRecord::constraint_force, &force_desc_class>(
              "constraint_force", "ForceDesc: The force model of the constraint.")
          .field<&EqualityJointRecord::polycoeff>("polycoeff",
                                                  "List[float]: The five polynomial coefficients.")
          .build();
  return decl;
}

const ClassDecl& dof_tendon_node_class() {
  static const ClassDecl& decl =
      ClassBuilder<DofTendonNodeRecord>("kavelune.low", "DofTendonNode")
          .field<&DofTendonNodeRecord::dof_pos_index>("dof_pos_index",
                                                      "int: The position index of the DoF.")
          .field<&DofTendonNodeRecord::dof_vel_index>("dof_vel_index",
                                                      "int: The velocity index of the DoF.")
          .field<&DofTendonNodeRecord::weight>("weight", "float: The weight of the DoF.")
          .build();
  return decl;
}

const ClassDecl& dof_tendon_class() {
  static const ClassDecl& decl =
      ClassBuilder<DofTendonRecord>("kavelune.low", "DofTendon")
          .field<&DofTendonRecord::nodes, &dof_tendon_node_class>(
              "nodes", "List[DofTendonNode]: The nodes of the tendon, in order.")
          .build();
  return decl;
}

const ClassDecl& tendon_limit_class() {
  static const ClassDecl& decl =
      ClassBuilder<TendonLimitRecord>("kavelune.low", "TendonLimitConstraint")
          .field<&TendonLimitRecord::tendon_index>("tendon_index", "int: The tendon.")
          .field<&TendonLimitRecord::lower>("lower", "float: The lower length limit.")
          .field<&TendonLimitRecord::upper>("upper", "float: The upper length limit.")
          .field<&TendonLimitRecord::limit_force, &force_desc_class>(
              "limit_force", "ForceDesc: The force model of the limit.")
          .build();
  return decl;
}

const ClassDecl& actuator_target_class() {
  static const ClassDecl& decl =
      ClassBuilder<ActuatorTargetRecord>("kavelune.low", "ActuatorTarget")
          .field<&ActuatorTargetRecord::target_type>(
              "target_type", "str: \"floating_base\", \"joint\", \"tendon\" or \"link\".")
          .field<&ActuatorTargetRecord::target_id>("target_id", "int: The index of the target.")
          .build();
  return decl;
}

const ClassDecl& actuator_desc_class() {
  static const ClassDecl& decl =
      ClassBuilder<ActuatorDescRecord>("kavelune.low", "ActuatorDesc")
          .field<&ActuatorDescRecord::target, &actuator_target_class>(
              "target", "ActuatorTarget: The target of the actuator.")
          .field<&ActuatorDescRecord::stiffness>("stiffness", "float: The stiffness.")
          .field<&ActuatorDescRecord::damping>("damping", "float: The damping.")
          .field<&ActuatorDescRecord::damping_type, &damping_type_class>(
              "damping_type", "DampingType: How `damping` is given.")
          .field<&ActuatorDescRecord::gain>("gain", "float: The gain.")
          .field<&ActuatorDescRecord::bias>("bias", "float: The bias.")
          .field<&ActuatorDescRecord::gear>("gear", "List[float]: The gear.")
          .field<&ActuatorDescRecord::force_range>("force_range",
                                                   "List[float]: [minimum, maximum] force.")
          .field<&ActuatorDescRecord::control_range>("control_range",
                                                     "List[float]: [minimum, maximum] control.")
          .build();
  return decl;
}

const ClassDecl& contact_sensor_report_class() {
  using R = ContactSensorReportRecord;
  static const ClassDecl& decl =
      ClassBuilder<R>("kavelune.low", "ContactSensorReport")
          .field<&R::found>("found", "bool: Whether the number of contacts found is reported.")
          .field<&R::force>("force", "bool: Whether contact forces are reported.")
          .field<&R::torque>("torque", "bool: Whether contact torques are reported.")
          .field<&R::dist>("dist", "bool: Whether penetration distances are reported.")
          .field<&R::pos>("pos", "bool: Whether contact positions are reported.")
          .field<&R::normal>("normal", "bool: Whether contact normals are reported.")
          .field<&R::tangent>("tangent", "bool: Whether contact tangents are reported.")
          .build();
  return decl;
}

const ClassDecl& contact_low_sensor_class() {
  using R = ContactLowSensorRecord;
  static const ClassDecl& decl =
      ClassBuilder<R>("kavelune.low", "ContactLowSensor")
          .field<&R::name>("name", "str: The name of the sensor.")
          .field<&R::collider_pairs>("collider_pairs",
                                     "List[Tuple[int, int]]: The collider pairs watched.")
          .field<&R::report, &contact_sensor_report_class>(
              "report", "ContactSensorReport: What each contact slot reports.")
          .field<&R::reduce>("reduce",
                             "str: How contacts are reduced: \"none\", \"mindist\", "
                             "\"maxforce\" or \"netforce\".")
          .field<&R::max_num>("max_num", "int: The number of contact slots.")
          .build();
  return decl;
}

namespace {

using LowSelf = Self<LowModelValue>;

// The model object borrowed shared for one property read.
const AnySet& model_set(const LowSelf& self, ModelRef& hold) {
  hold = ModelRef::from_object(self->model.get());
  return *hold->model;
}

ForceDescRecord force_desc(const km::ForceDesc& f) {
  ForceDescRecord r;
  r.force_type = EnumValue{static_cast<long long>(f.force_type)};
  for (std::size_t i = 0; i < 7; ++i) r.coeff[i] = static_cast<float>(f.coeff[i]);
  return r;
}

template <std::size_t N, class Src>
std::array<float, N> floats(const Src& s) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<float>(s[i]);
  return out;
}

// [x, y, z, w] of a rotation matrix by the trace method; outside the first
// case the dominant component comes out negative (the same rotation).
std::array<float, 4> quat_of(const kavelune_core::Mat3& R) {
  const Real t = R(0, 0) + R(1, 1) + R(2, 2);
  Real x, y, z, w;
  if (t > 0) {
    const Real s = 2 * std::sqrt(t + 1);
    x = (R(2, 1) - R(1, 2)) / s, y = (R(0, 2) - R(2, 0)) / s, z = (R(1, 0) - R(0, 1)) / s;
    w = s / 4;
  } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
    const Real s = 2 * std::sqrt(1 + R(0, 0) - R(1, 1) - R(2, 2));
    x = -s / 4, y = -(R(0, 1) + R(1, 0)) / s, z = -(R(0, 2) + R(2, 0)) / s;
    w = (R(1, 2) - R(2, 1)) / s;
  } else if (R(1, 1) > R(2, 2)) {
    const Real s = 2 * std::sqrt(1 + R(1, 1) - R(0, 0) - R(2, 2));
    x = -(R(0, 1) + R(1, 0)) / s, y = -s / 4, z = -(R(1, 2) + R(2, 1)) / s;
    w = (R(2, 0) - R(0, 2)) / s;
  } else {
    const Real s = 2 * std::sqrt(1 + R(2, 2) - R(0, 0) - R(1, 1));
    x = -(R(0, 2) + R(2, 0)) / s, y = -(R(1, 2) + R(2, 1)) / s, z = -s / 4;
    w = (R(0, 1) - R(1, 0)) / s;
  }
  return {float(x), float(y), float(z), float(w)};
}

// --- LowSceneModel properties ---------------------------------------------------------------

Owned low_colliders(const LowSelf& self) {
  ModelRef hold;
  const AnySet& m = model_set(self, hold);
  const auto& scene = m.get<km::LowPhyScene>();
  const auto& materials = m.get<km::PhysMaterials>().items;
  std::vector<ColliderRecord> out;
  out.reserve(scene.colliders.size());
  for (const km::Collider& c : scene.colliders) {
    const km::PhysMaterial& mat = materials.at(c.material);
    ColliderRecord r;
    r.parent = {c.owner_kind == km::OwnerKind::Mocap ? "mocap" : "link", c.owner};
    r.shape = static_cast<std::uint8_t>(c.shape.kind);
    switch (c.shape.kind) {
      case km::ShapeKind::Sphere:
        r.size = {float(c.shape.sizes[0]), 0, 0};
        break;
      case km::ShapeKind::Cylinder:
      case km::ShapeKind::Capsule:
        r.size = {float(c.shape.sizes[0]), float(c.shape.sizes[1]), 0};
        break;
      case km::ShapeKind::Cuboid:
      case km::ShapeKind::Ellipsoid:
        r.size = floats<3>(c.shape.sizes);
        break;
      case km::ShapeKind::HField:
      case km::ShapeKind::ConvexHull:
      case km::ShapeKind::Sdf:
        r.asset_index = c.shape.asset_index;
        break;
      case km::ShapeKind::InfinitePlane:
        break;
    }
    r.translation = floats<3>(c.translation);
    r.rotation = floats<4>(c.rotation);
    r.priority = c.priority;
    r.contact_force = force_desc(mat.force);
    r.friction = floats<3>(mat.friction);
    r.mask = {static_cast<std::int32_t>(c.mask.group),
              static_cast<std::int32_t>(c.mask.collide_with)};
    r.margin = float(c.margin);
    r.gap = float(c.gap);
    r.condim = static_cast<std::uint8_t>(mat.dimensionality);
    r.force_mix = float(mat.force_mixing);
    out.push_back(std::move(r));
  }
  return record_list(std::move(out), collider_class());
}

Owned low_collider_local_aabbs(const LowSelf& self) {
  ModelRef hold;
  const AnySet& m = model_set(self, hold);
  const auto& scene = m.get<km::LowPhyScene>();
  std::vector<ColliderBoundRecord> out;
  out.reserve(scene.colliders.size());
  for (std::size_t i = 0; i < scene.colliders.size(); ++i) {
    ColliderBoundRecord r;
    r.collider_index = i;
    const auto box = km::shape_local_bounds(scene.colliders[i].shape, scene.shape_axis, m);
    if (box) {
      r.min = floats<3>(box->min);
      r.max = floats<3>(box->max);
    } else {
      r.is_plane = true;
    }
    out.push_back(r);
  }
  return record_list(std::move(out), collider_bound_class());
}

Owned low_pairs_to_ignore(const LowSelf& self) {
  ModelRef hold;
  const AnySet& m = model_set(self, hold);
  const auto& pairs = m.get<kavelune_broadphase::BroadPhaseModel>().collision_ignores.pairs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  out.reserve(pairs.size());
  for (const auto& p : pairs) {
    out.emplace_back(static_cast<std::uint32_t>(p.first), static_cast<std::uint32_t>(p.second));
  }
  return record_list(std::move(out), [](std::pair<std::uint32_t, std::uint32_t>&& p) {
    PyObject* t = Py_BuildValue("(II)", p.first, p.second);
    if (t == nullptr) kavel_utils::fatal("Failed to create a tuple");
    return t;
  });
}

Owned low_mocaps(const LowSelf& self) {
  ModelRef hold;
  const AnySet& m = model_set(self, hold);
  std::vector<MocapRecord> out;
  for (const km::Mocap& mo : m.get<km::LowPhyScene>().mocaps) {
    // The stored frame maps world to mocap coordinates; its transpose is the
    // mocap's rotation.
    const kavelune_core::Mat3 R = mo.pose.E.transpose();
    const std::array<float, 4> q = quat_of(R);
    out.push_back({{float(mo.pose.r.x()), float(mo.pose.r.y()), float(mo.pose.r.z()), q[0], q[1],
                    q[2], q[3]}});
  }
  return record_list(std::move(out), low_mocap_class());
}

Owned low_convex_hulls(const LowSelf& self) {
  ModelRef hold;
  const AnySet& m = model_set(self, hold);
  std::vector<ConvexHullRecord> out;
  const auto* index = m.try_get<km::RuntimeConvexHullIndex>();
  const std::size_t count = index == nullptr ? 0 : index->bounds.size();
  if (count != 0) {
    const auto& complex = m.get<kavelune_collision::ComplexLowCollisionShapes>();
    for (std::size_t k = 0; k < count; ++k) {
      if (k >= complex.hull_ids.size()) kavel_utils::fatal("invalid runtime convex hull id: {}", k);
      const phys_geom::ConvexHullWide* hull = complex.container.find_hull(complex.hull_ids[k]);
      if (hull == nullptr) kavel_utils::fatal("failed to get collision mesh");
      ConvexHullRecord r;
      std::optional<std::uint32_t> top;
      for (const HullPolygon& face : hull_polygons(*hull)) {
        const std::size_t so_far = r.face_vertex_indices.size();
        if (so_far > std::numeric_limits<std::uint32_t>::max()) {
          kavel_utils::fatal("runtime convex hull has too many face vertex indices");
        }
        r.face_indices_start.push_back(static_cast<std::uint32_t>(so_far));
        for (const std::uint32_t vi : face.corners) {
          r.face_vertex_indices.push_back(vi);
          top = std::max(top.value_or(0), vi);
        }
        const phys_geom::HullPlane p = hull->plane(face.plane);
        r.bounding_planes.push_back({{p.normal[0], p.normal[1], p.normal[2]}, p.offset});
      }
      if (top) {
        for (std::uint32_t v = 0; v <= *top; ++v) {
          const auto p = hull->vertex(v);
          r.points.push_back({p[0], p[1], p[2]});
        }
      }
      r.center = {hull->centroid[0], hull->centroid[1], hull->centroid[2]};
      r.volume = hull->volume;
      out.push_back(std::move(r));
    }
  }
  return record_list(std::move(out), convex_hull_class());
}

// One record per velocity dof of every joint whose friction loss is above 0.
Owned low_friction_losses(const LowSelf& self) {
  ModelRef hold;
  const AnySet& m = model_set(self, hold);
  const auto& joints = m.get<km::LowPhyScene>().joints;
  const auto& losses = m.get<km::JointFrictionLosses>().items;
  std::vector<FrictionLossRecord> out;
  for (std::size_t j = 0; j < std::min(joints.size(), losses.size()); ++j) {
    if (!(losses[j] > 0)) continue;
    const km::SceneJoint& joint = joints[j];
    for (std::uint64_t d = 0; d < joint.dof_count(); ++d) {
      out.push_back({joint.dof_vel_index + d, float(losses[j]), float(joint.frictionloss_damping),
                     float(joint.frictionloss_impedance)});
    }
  }
  return record_list(std::move(out), friction_loss_class());
}

Owned float_list(std::vector<float>&& values) {
  return record_list(std::move(values), [](float&& v) { return PyFloat_FromDouble(v); });
}

Owned low_dof_force_dampings(const LowSelf& self) {
  ModelRef hold;
  const auto& scene = model_set(self, hold).get<km::LowPhyScene>();
  std::vector<float> out;
  for (std::size_t j = 0; j < scene.joint_force_dampings.size(); ++j) {
    const std::uint64_t n = scene.joints.at(j).dof_count();
    for (std::uint64_t d = 0; d < n; ++d) out.push_back(float(scene.joint_force_dampings[j]));
  }
  return float_list(std::move(out));
}

// Per link: mass, h (mass times centre of mass), then the six inertia values
// about the link origin as stored.
Owned low_link_inertias(const LowSelf& self) {
  ModelRef hold;
  const auto& items = model_set(self, hold).get<km::LinkInertias>().items;
  std::vector<float> out;
  out.reserve(10 * items.size());
  for (const km::LinkInertia& l : items) {
    out.push_back(float(l.mass));
    for (Real h : l.h) out.push_back(float(h));
    for (Real i : l.inertia) out.push_back(float(i));
  }
  return float_list(std::move(out));
}

Owned low_link_joint_translations(const LowSelf& self) {
  ModelRef hold;
  std::vector<float> out;
  for (const km::SceneLink& l : model_set(self, hold).get<km::LowPhyScene>().links) {
    for (int k = 0; k < 3; ++k) out.push_back(float(l.joint_frame.r[k]));
  }
  return float_list(std::move(out));
}

Owned low_link_joint_rotations(const LowSelf& self) {
  ModelRef hold;
  std::vector<float> out;
  for (const km::SceneLink& l : model_set(self, hold).get<km::LowPhyScene>().links) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) out.push_back(float(l.joint_frame.E(r, c)));
    }
  }
  return float_list(std::move(out));
}

Owned low_joint_axes(const LowSelf& self) {
  ModelRef hold;
  std::vector<float> out;
  for (const km::SceneJoint& j : model_set(self, hold).get<km::LowPhyScene>().joints) {
    for (int k = 0; k < 3; ++k) out.push_back(float(j.axis[k]));
  }
  return float_list(std::move(out));
}

Owned low_dof_limits(const LowSelf& self) {
  ModelRef hold;
  std::vector<DofLimitRecord> out;
  for (const km::DofLimit& l : model_set(self, hold).get<km::LowPhyScene>().dof_limits) {
    out.push_back(
        {l.dof_pos_index, l.dof_vel_index, float(l.lower), float(l.upper), force_desc(l.force)});
  }
  return record_list(std::move(out), dof_limit_class());
}

Owned low_spherical_limits(const LowSelf& self) {
  ModelRef hold;
  std::vector<SphericalLimitRecord> out;
  for (const km::SphericalLimit& l :
       model_set(self, hold).get<km::LowPhyScene>().spherical_limits) {
    out.push_back({l.dof_pos_index, l.dof_vel_index, float(l.angle), force_desc(l.force)});
  }
  return record_list(std::move(out), spherical_limit_class());
}

Owned low_dof_springs(const LowSelf& self) {
  ModelRef hold;
  std::vector<DofSpringRecord> out;
  for (const km::DofSpring& s : model_set(self, hold).get<km::LowPhyScene>().dof_springs) {
    out.push_back({s.dof_pos_index, s.dof_vel_index, float(s.target_pos), float(s.stiffness),
                   s.acceleration_mode != 0});
  }
  return record_list(std::move(out), dof_spring_class());
}

Owned low_link_low_maps(const LowSelf& self) {
  ModelRef hold;
  std::vector<LinkLowerRecord> out;
  for (const kavelune_hl::LinkLower& l :
       model_set(self, hold).get<kavelune_hl::ApparentModel>().link_frames) {
    LinkLowerRecord r;
    r.ty = l.ty == kavelune_hl::LinkLower::Ty::Link ? "link" : "mocap";
    r.index = l.index;
    r.num = l.num;
    r.l2h_transform = {0, 0, 0, 0, 0, 0, 1};
    if (l.local) {
      const std::array<float, 4> q = quat_of(l.local->R);
      r.l2h_transform = {float(l.local->t.x()),
                         float(l.local->t.y()),
                         float(l.local->t.z()),
                         q[0],
                         q[1],
                         q[2],
                         q[3]};
    }
    out.push_back(std::move(r));
  }
  return record_list(std::move(out), link_lower_class());
}

EntityRecord entity_of(const kavelune_equality::Entity& e) {
  return {e.tag == kavelune_equality::Entity::Tag::Mocap ? "mocap" : "link", e.index};
}

Owned low_equality_connects(const LowSelf& self) {
  ModelRef hold;
  std::vector<EqualityConnectRecord> out;
  for (const auto& c : model_set(self, hold).get<kavelune_equality::EqualityModel>().connects) {
    out.push_back({c.active, entity_of(c.entity_a), entity_of(c.entity_b),
                   force_desc(c.force_model), c.anchor_a, c.anchor_b});
  }
  return record_list(std::move(out), equality_connect_class());
}
Owned low_equality_welds(const LowSelf& self) {
  ModelRef hold;
  std::vector<EqualityWeldRecord> out;
  for (const auto& w : model_set(self, hold).get<kavelune_equality::EqualityModel>().welds) {
    out.push_back({w.active, entity_of(w.entity_a), entity_of(w.entity_b),
                   force_desc(w.force_model), w.anchor_a, w.anchor_b, w.relative_rotation,
                   w.torque_scale});
  }
  return record_list(std::move(out), equality_weld_class());
}
Owned low_equality_joints(const LowSelf& self) {
  ModelRef hold;
  std::vector<EqualityJointRecord> out;
  for (const auto& j : model_set(self, hold).get<kavelune_equality::EqualityModel>().joints) {
    out.push_back({j.active, j.joint_a, j.joint_b, force_desc(j.force_model), j.polycoeff});
  }
  return record_list(std::move(out), equality_joint_class());
}
Owned low_dof_tendons(const LowSelf& self) {
  ModelRef hold;
  std::vector<DofTendonRecord> out;
  for (const auto& t : model_set(self, hold).get<kavelune_tendon::TendonModel>().dof_tendons) {
    DofTendonRecord r;
    for (const auto& n : t.nodes) {
      r.nodes.push_back({n.dof_pos_index, n.dof_vel_index, float(n.weight)});
    }
    out.push_back(std::move(r));
  }
  return record_list(std::move(out), dof_tendon_class());
}
Owned low_tendon_limits(const LowSelf& self) {
  ModelRef hold;
  std::vector<TendonLimitRecord> out;
  for (const auto& l : model_set(self, hold).get<kavelune_tendon::TendonModel>().tendon_limits) {
    out.push_back({l.tendon_index, float(l.lower), float(l.upper), force_desc(l.limit_force)});
  }
  return record_list(std::move(out), tendon_limit_class());
}

// The target's index by kind: a floating base's as the low actuator stores
// it, a joint's low-level joint, a tendon's low-level tendon, a link's index.
std::uint64_t actuator_target_id(const AnySet& m, std::size_t kind, const std::string& name,
                                 const kavelune_actuator::LowActuator& low) {
  const auto& am = m.get<kavelune_hl::ApparentModel>();
  switch (kind) {
    case 0:
      return low.target;
    case 1: {
      auto it = am.joint_names.find(name);
      if (it == am.joint_names.end()) {
        kavel_utils::fatal("Joint name: '{}' not found in the model", name);
      }
      return am.joints.at(it->second).low_joint;
    }
    case 2: {
      const auto& tendons = m.get<kavelune_tendon::ApparentTendonModel>();
      auto it = tendons.name_to_index.find(name);
      if (it == tendons.name_to_index.end()) kavel_utils::fatal("invalid tendon name: {}", name);
      return tendons.tendons.at(it->second).tendon_index;
    }
    default: {
      auto it = am.link_names.find(name);
      if (it == am.link_names.end()) kavel_utils::fatal("invalid link name: {}", name);
      return it->second;
    }
  }
}

std::array<float, 2> range_of(const std::optional<brevant_scene_descriptor::Range>& r) {
  if (!r) return {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  return {r->lower, r->upper};
}

// One record per low-level actuator, grouped by the actuator they implement;
// the model's parameters, never a world's overrides.
Owned low_actuators(const LowSelf& self) {
  ModelRef hold;
  const AnySet& m = model_set(self, hold);
  const auto& low = m.get<kavelune_actuator::LowActuatorModel>().actuators;
  const auto& params = m.get<kavelune_actuator::LowActuatorMutableParamsSet>().items;
  std::vector<ActuatorDescRecord> out;
  for (const auto& a : m.get<kavelune_actuator::ApparentActuatorSet>().actuators) {
    const std::size_t kind = a.actuator.target.value.index();
    const std::string name =
        std::visit([](const auto& t) { return t.value; }, a.actuator.target.value);
    for (std::uint64_t i = a.low_start; i < a.low_start + a.low_count; ++i) {
      if (i >= low.size() || i >= params.size())
        kavel_utils::fatal("low actuator {} out of range", i);
      const auto& p = params[i];
      ActuatorDescRecord r;
      r.target = {kTargetTypes.at(kind), actuator_target_id(m, kind, name, low[i])};
      r.stiffness = p.stiffness;
      r.damping = p.damping;
      r.damping_type = EnumValue{static_cast<long long>(low[i].damping_type)};
      r.gain = p.gain;
      r.bias = p.bias;
      r.gear = p.gear;
      r.force_range = range_of(p.forcerange);
      r.control_range = range_of(p.ctrlrange);
      out.push_back(std::move(r));
    }
  }
  return record_list(std::move(out), actuator_desc_class());
}

// The contact sensors of the sensor model's contact batch, named from the
// sensor directory; none when the model has no such batch.
Owned low_contact_sensors(const LowSelf& self) {
  ModelRef hold;
  const AnySet& m = model_set(self, hold);
  namespace ks = kavelune_sensors;
  const auto& sensors = m.get<ks::SensorModel>();
  std::vector<ContactLowSensorRecord> out;
  for (std::size_t b = 0; b < sensors.batches.size(); ++b) {
    const auto* batch = dynamic_cast<const ks::ContactSensorBatch*>(sensors.batches[b].get());
    if (batch == nullptr) continue;
    std::vector<std::string> names(batch->sensors.size());
    if (const auto* dir = m.try_get<ks::ApparentSensorModel>()) {
      for (const ks::SensorInfo& info : dir->sensors) {
        if (info.batch == b && info.index < names.size() && info.name)
          names[info.index] = *info.name;
      }
    }
    constexpr std::array<const char*, 4> kReduce = {"none", "mindist", "maxforce", "netforce"};
    for (std::size_t i = 0; i < batch->sensors.size(); ++i) {
      const ks::ContactLowSensor& c = batch->sensors[i];
      ContactLowSensorRecord r;
      r.name = names[i];
      r.collider_pairs.assign(c.collider_pairs.begin(), c.collider_pairs.end());
      r.report = {c.report.found, c.report.force,  c.report.torque, c.report.dist,
                  c.report.pos,   c.report.normal, c.report.tangent};
      r.reduce = kReduce.at(static_cast<std::size_t>(c.reduce));
      r.max_num = c.max_num;
      out.push_back(std::move(r));
    }
  }
  return record_list(std::move(out), contact_low_sensor_class());
}

bool low_constraints_report(const LowSelf& self) {
  ModelRef hold;
  return model_set(self, hold).get<km::ConstraintsReportModel>().enabled;
}
// The switch is model-wide: the model object is borrowed exclusively.
void low_set_constraints_report(const LowSelf& self, const Bool& value) {
  auto hold = Mut<SceneModelValue, &scene_model_class>::from_object(self->model.get());
  hold->model->get_mut<km::ConstraintsReportModel>().enabled = value.value;
}

const ClassDecl& low_model_decl() {
  static const ClassDecl& decl = []() -> const ClassDecl& {
    ClassBuilder<LowModelValue> b("kavelune.low", "LowSceneModel");
    b.property<&low_colliders>("colliders", "List[Collider]: The colliders, in collider order.")
        .property<&low_collider_local_aabbs>(
            "collider_local_aabbs",
            "List[ColliderBound]: The local bounding box of every collider, in collider order.")
        .property<&low_pairs_to_ignore>(
            "pairs_to_ignore",
            "List[Tuple[int, int]]: The collider pairs that the broad phase ignores.")
        .property<&low_mocaps>("mocaps", "List[Mocap]: The mocap bodies, in mocap order.")
        .property<&low_convex_hulls>("convex_hulls",
                                     "List[ConvexHull]: The compile-baked convex hulls, in id "
                                     "order.")
        .property<&low_friction_losses>(
            "friction_losses",
            "List[FrictionLoss]: One record per DoF of every joint with friction loss.")
        .property<&low_dof_force_dampings>("dof_force_dampings",
                                           "List[float]: The force damping of every DoF.")
        .property<&low_link_inertias>(
            "link_inertias",
            "List[float]: Ten values per link: mass, mass times centre of mass (3), then the\n"
            "inertia about the link origin [Ixx, Ixy, Ixz, Iyy, Iyz, Izz].")
        .property<&low_link_joint_translations>(
            "link_joint_translations",
            "List[float]: Three values per link: the translation of its joint frame.")
        .property<&low_link_joint_rotations>(
            "link_joint_rotations",
            "List[float]: Nine values per link: the rotation matrix of its joint frame.")
        .property<&low_joint_axes>("joint_axes", "List[float]: Three values per joint: its axis.")
        .property<&low_dof_limits>("dof_limits", "List[DofLimit]: The DoF position limits.")
        .property<&low_spherical_limits>("spherical_limits",
                                         "List[SphericalLimit]: The ball joint limits.")
        .property<&low_dof_springs>("dof_springs", "List[DofSpring]: The DoF springs.")
        .property<&low_link_low_maps>("link_low_maps",
                                      "List[LinkLower]: How every link was lowered.")
        .property<&low_equality_connects>("equality_connects",
                                          "List[EqualityConnect]: The connect constraints.")
        .property<&low_equality_welds>("equality_welds",
                                       "List[EqualityWeld]: The weld constraints.")
        .property<&low_equality_joints>("equality_joints",
                                        "List[EqualityJoint]: The joint coupling constraints.")
        .property<&low_dof_tendons>("dof_tendons", "List[DofTendon]: The DoF tendons.")
        .property<&low_tendon_limits>("tendon_limits",
                                      "List[TendonLimitConstraint]: The tendon limits.")
        .property<&low_contact_sensors>("low_contact_sensors",
                                        "List[ContactLowSensor]: The contact sensors.")
        .property<&low_actuators>(
            "actuators",
            "List[ActuatorDesc]: One record per low-level actuator, grouped by actuator.")
        .property<&low_constraints_report, &low_set_constraints_report>(
            "constraints_report",
            "bool: Whether steps record constraint reports (read by "
            "`LowData.get_debug_constraints`).");
    return b.build();
  }();
  return decl;
}

Owned model_low(const ModelSelf& self) {
  PyObject* o = new_class_instance(low_model_decl(), LowModelValue{PyRef::borrow(self.obj)});
  if (o == nullptr) throw PyErrorSet{};
  return Owned{o};
}

}  // namespace

void add_scene_model_low_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&model_low>("low", "LowSceneModel: The low-level model.");
}

bool build_low_module(PyObject* parent) {
  PyObject* m = new_submodule("low");
  if (m == nullptr) return false;
  bool ok = true;
  for (const ClassDecl* d : {&collider_shape_class(),
                             &low_model_decl(),
                             &low_data_class(),
                             &constraint_debug_data_class(),
                             &force_type_class(),
                             &force_desc_class(),
                             &entity_class(),
                             &collision_mask_class(),
                             &collider_class(),
                             &collider_bound_class(),
                             &low_mocap_class(),
                             &hull_plane_class(),
                             &convex_hull_class(),
                             &dof_limit_class(),
                             &dof_spring_class(),
                             &spherical_limit_class(),
                             &friction_loss_class(),
                             &link_lower_class(),
                             &equality_connect_class(),
                             &equality_weld_class(),
                             &equality_joint_class(),
                             &dof_tendon_node_class(),
                             &dof_tendon_class(),
                             &tendon_limit_class(),
                             &actuator_target_class(),
                             &actuator_desc_class(),
                             &contact_sensor_report_class(),
                             &contact_low_sensor_class()}) {
    ok = ok && add_class(m, *d);
  }
  return attach_submodule(parent, "low", m, ok);
}

}  // namespace kavelune_python
