#include "brevant-usd-scene/physics.h"

#include <cmath>

#include "brevant-usd-scene/schema_table.h"

#define USD_TRY(var, expr) \
  auto var = (expr);       \
  if (!var) return std::unexpected(var.error());

namespace brevant_usd_scene {
namespace {

using AR = UsdArticulationRoot;
constexpr AttrRow<AR> kPhysxArticulation[] = {
    {"physxArticulation:articulationEnabled", &AR::articulation_enabled},
    {"physxArticulation:solverPositionIterationCount", &AR::solver_position_iteration_count},
    {"physxArticulation:solverVelocityIterationCount", &AR::solver_velocity_iteration_count},
    {"physxArticulation:sleepThreshold", &AR::sleep_threshold},
    {"physxArticulation:stabilizationThreshold", &AR::stabilization_threshold},
    {"physxArticulation:enabledSelfCollisions", &AR::enabled_self_collisions},
};

using MP = UsdMassProperties;
constexpr AttrRow<MP> kMass[] = {
    {"physics:mass", &MP::mass, Keep::NonZero},
    {"physics:density", &MP::density, Keep::NonZero},
    {"physics:centerOfMass", &MP::center_of_mass, Keep::AllFinite},
    {"physics:diagonalInertia", &MP::diagonal_inertia, Keep::AnyNonZero},
    {"physics:principalAxes", &MP::principal_axes, Keep::AnyNonZero},
};

constexpr std::string_view kRigidBodyNotes[] = {"physics:startsAsleep", "physics:velocity",
                                                "physics:angularVelocity"};

constexpr std::string_view kPhysxRigidBodyNotes[] = {
    "physxRigidBody:linearDamping",
    "physxRigidBody:angularDamping",
    "physxRigidBody:maxLinearVelocity",
    "physxRigidBody:maxAngularVelocity",
    "physxRigidBody:sleepThreshold",
    "physxRigidBody:stabilizationThreshold",
    "physxRigidBody:maxDepenetrationVelocity",
    "physxRigidBody:maxContactImpulse",
    "physxRigidBody:solverPositionIterationCount",
    "physxRigidBody:solverVelocityIterationCount",
    "physxRigidBody:enableCCD",
    "physxRigidBody:enableSpeculativeCCD",
    "physxRigidBody:retainAccelerations",
    "physxRigidBody:enableGyroscopicForces",
    "physxRigidBody:solveContact",
    "physxRigidBody:lockedPosAxis",
    "physxRigidBody:lockedRotAxis",
    "physxRigidBody:contactSlopCoefficient",
    "physxRigidBody:cfmScale",
};

constexpr std::string_view kPhysxSceneNotes[] = {
    "physxScene:bounceThreshold",
    "physxScene:frictionOffsetThreshold",
    "physxScene:frictionCorrelationDistance",
    "physxScene:maxBiasCoefficient",
    "physxScene:collisionSystem",
    "physxScene:solverType",
    "physxScene:broadphaseType",
    "physxScene:frictionType",
    "physxScene:enableCCD",
    "physxScene:enableStabilization",
    "physxScene:updateType",
    "physxScene:enableGPUDynamics",
    "physxScene:enableEnhancedDeterminism",
    "physxScene:enableResidualReporting",
    "physxScene:enableExternalForcesEveryIteration",
    "physxScene:enableSceneQuerySupport",
    "physxScene:gpuMaxRigidContactCount",
    "physxScene:gpuMaxRigidPatchCount",
    "physxScene:gpuHeapCapacity",
    "physxScene:gpuFoundLostPairsCapacity",
    "physxScene:gpuFoundLostAggregatePairsCapacity",
    "physxScene:gpuTotalAggregatePairsCapacity",
    "physxScene:gpuMaxSoftBodyContacts",
    "physxScene:gpuMaxDeformableSurfaceContacts",
    "physxScene:gpuMaxParticleContacts",
    "physxScene:gpuMaxNumPartitions",
    "physxScene:gpuCollisionStackSize",
    "physxScene:invertCollisionGroupFilter",
    "physxScene:reportKinematicKinematicPairs",
    "physxScene:reportKinematicStaticPairs",
    "physxScene:minPositionIterationCount",
    "physxScene:maxPositionIterationCount",
    "physxScene:minVelocityIterationCount",
    "physxScene:maxVelocityIterationCount",
};

using PS = UsdPhysicsScene;
constexpr AttrRow<PS> kScene[] = {
    {"physics:gravityDirection", &PS::gravity_direction},
    {"physics:gravityMagnitude", &PS::gravity_magnitude},
};

using PM = UsdPhysicsMaterial;
constexpr AttrRow<PM> kPhysicsMaterial[] = {
    {"physics:dynamicFriction", &PM::dynamic_friction},
    {"physics:staticFriction", &PM::static_friction},
    {"physics:restitution", &PM::restitution},
    {"physics:density", &PM::density},
};
constexpr AttrRow<PM> kPhysxMaterial[] = {
    {"physxMaterial:compliantContactStiffness", &PM::compliant_contact_stiffness},
    {"physxMaterial:compliantContactDamping", &PM::compliant_contact_damping},
    {"physxMaterial:compliantContactAccelerationSpring",
     &PM::compliant_contact_acceleration_spring},
};
constexpr std::string_view kPhysxMaterialNotes[] = {
    "physxMaterial:frictionCombineMode",
    "physxMaterial:restitutionCombineMode",
    "physxMaterial:dampingCombineMode",
};

using JL = UsdJointLimit;
constexpr AttrRow<JL> kLimitInstance[] = {{"low", &JL::low}, {"high", &JL::high}};
using JD = UsdJointDrive;
constexpr AttrRow<JD> kDriveInstance[] = {
    {"type", &JD::drive_type},
    {"maxForce", &JD::max_force},
    {"targetPosition", &JD::target_position},
    {"targetVelocity", &JD::target_velocity},
    {"damping", &JD::damping},
    {"stiffness", &JD::stiffness},
};

// Joint fields that are optional in the record.
struct JointOptionals {
  std::optional<bool> joint_enabled, exclude_from_articulation, collision_enabled;
  std::optional<std::array<double, 3>> local_pos0;
  std::optional<std::array<double, 4>> local_rot0;
  std::optional<std::array<double, 3>> local_pos1;
  std::optional<std::array<double, 4>> local_rot1;
};
using JO = JointOptionals;
constexpr AttrRow<JO> kJointFlags[] = {
    {"physics:jointEnabled", &JO::joint_enabled},
    {"physics:excludeFromArticulation", &JO::exclude_from_articulation},
    {"physics:collisionEnabled", &JO::collision_enabled},
    {"physics:localPos0", &JO::local_pos0},
    {"physics:localRot0", &JO::local_rot0},
    {"physics:localPos1", &JO::local_pos1},
    {"physics:localRot1", &JO::local_rot1},
};
struct JointLimits {
  std::optional<double> lower, upper, cone0, cone1;
};
constexpr AttrRow<JointLimits> kJointLimits[] = {
    {"physics:lowerLimit", &JointLimits::lower},
    {"physics:upperLimit", &JointLimits::upper},
    {"physics:coneAngle0Limit", &JointLimits::cone0},
    {"physics:coneAngle1Limit", &JointLimits::cone1},
};

struct NamedJoint {
  std::string_view type;
  UsdJointKind::Tag tag;
};
constexpr NamedJoint kNamedJoints[] = {
    {"PhysicsJoint", UsdJointKind::Tag::Joint},
    {"PhysicsFixedJoint", UsdJointKind::Tag::Fixed},
    {"PhysicsRevoluteJoint", UsdJointKind::Tag::Revolute},
    {"PhysicsDistanceJoint", UsdJointKind::Tag::Distance},
    {"PhysicsPrismaticJoint", UsdJointKind::Tag::Prismatic},
    {"PhysicsSphericalJoint", UsdJointKind::Tag::Spherical},
};

}  // namespace

UsdRead<std::vector<std::string>> read_usd_filtered_pairs(const UsdSceneStage& s,
                                                          const std::string& path) {
  USD_TRY(applied, usd_prim_with_any_api(s, path, {"PhysicsFilteredPairsAPI"}));
  if (!*applied) return std::nullopt;
  USD_TRY(targets, read_usd_targets(usd_prim_attribute(**applied, "physics:filteredPairs")));
  return *targets;
}

UsdResult<UsdArticulationRoot> read_usd_physx_articulation_api(const UsdPrimHandle& prim) {
  UsdArticulationRoot out;
  USD_TRY(r, read_attr_rows<AR>(prim, kPhysxArticulation, out));
  return out;
}

UsdRead<UsdArticulationRoot> read_usd_articulation_root_api(const UsdSceneStage& s,
                                                            const std::string& path) {
  USD_TRY(applied, usd_prim_with_any_api(s, path, {"PhysicsArticulationRootAPI"}));
  if (!*applied) return std::nullopt;
  UsdArticulationRoot out;
  USD_TRY(physx, usd_prim_has_api(**applied, "PhysxArticulationAPI"));
  if (*physx) {
    USD_TRY(fields, read_usd_physx_articulation_api(**applied));
    out = std::move(*fields);
  }
  USD_TRY(pairs, read_usd_filtered_pairs(s, path));
  out.filtered_pairs = std::move(*pairs);
  out.prim_path = path;
  return out;
}

UsdResult<bool> has_usd_rigid_body_api(const UsdSceneStage& s, const std::string& path) {
  USD_TRY(r, usd_prim_with_any_api(s, path, {"PhysicsRigidBodyAPI"}));
  return r->has_value();
}

UsdRead<UsdMassProperties> read_usd_mass_api(const UsdSceneStage& s, const std::string& path) {
  USD_TRY(applied, usd_prim_with_any_api(s, path, {"PhysicsMassAPI"}));
  if (!*applied) return std::nullopt;
  UsdMassProperties out;
  USD_TRY(r, read_attr_rows<MP>(**applied, kMass, out));
  return out;
}

UsdRead<UsdColliderSettings> read_usd_collision_api(const UsdSceneStage& s, const std::string& path,
                                                    UsdUnsupportedList& notes) {
  UsdPrimHandle prim = usd_prim_handle(s, path);
  UsdColliderSettings out;
  USD_TRY(collision, usd_prim_with_any_api(s, path, {"PhysicsCollisionAPI"}));
  if (*collision) {
    USD_TRY(enabled, read_usd_attr_bool(usd_prim_attribute(prim, "physics:collisionEnabled")));
    out.collision_enabled = enabled->value_or(true);
  }
  USD_TRY(mesh, usd_prim_with_any_api(s, path, {"PhysicsMeshCollisionAPI"}));
  if (*mesh) {
    USD_TRY(token, read_usd_attr_text(usd_prim_attribute(prim, "physics:approximation")));
    static constexpr std::pair<std::string_view, UsdCollisionApproximation> kTokens[] = {
        {"none", UsdCollisionApproximation::None},
        {"convexHull", UsdCollisionApproximation::ConvexHull},
        {"convexDecomposition", UsdCollisionApproximation::ConvexDecomposition},
        {"boundingSphere", UsdCollisionApproximation::BoundingSphere},
        {"boundingCube", UsdCollisionApproximation::BoundingCube},
        {"meshSimplification", UsdCollisionApproximation::MeshSimplification},
        {"sdf", UsdCollisionApproximation::Sdf},
    };
    if (!*token) {
      out.approximation = UsdCollisionApproximation::None;
    } else {
      for (auto& [t, v] : kTokens) {
        if (t == **token) out.approximation = v;
      }
      if (!out.approximation)
        return usd_error("invalid PhysicsMeshCollisionAPI physics:approximation token " + **token +
                         " on " + path);
    }
  } else if (!*collision) {
    return std::nullopt;
  }
  USD_TRY(rest, usd_attr_has_value(usd_prim_attribute(prim, "physxCollider:restOffset")));
  if (*rest)
    push_usd_unsupported_attribute(notes, path, "LegacyPhysxColliderAttrs",
                                   "physxCollider:restOffset");
  USD_TRY(offset, read_usd_attr_double(usd_prim_attribute(prim, "physxCollider:contactOffset")));
  out.contact_offset = *offset;
  USD_TRY(mass, read_usd_mass_api(s, path));
  out.mass = std::move(*mass);
  USD_TRY(pairs, read_usd_filtered_pairs(s, path));
  out.filtered_pairs = std::move(*pairs);
  return out;
}

UsdRead<UsdRigidBody> read_usd_rigid_body_api(const UsdSceneStage& s, const std::string& path,
                                              UsdUnsupportedList& notes) {
  USD_TRY(applied, usd_prim_with_any_api(s, path, {"PhysicsRigidBodyAPI"}));
  if (!*applied) return std::nullopt;
  const UsdPrimHandle& prim = **applied;
  UsdRigidBody out;
  USD_TRY(n1, note_authored(prim, "PhysicsRigidBodyAPI", kRigidBodyNotes, notes));
  USD_TRY(kin, read_usd_attr_bool(usd_prim_attribute(prim, "physics:kinematicEnabled")));
  out.kinematic_enabled = *kin;
  USD_TRY(mass, read_usd_mass_api(s, path));
  out.mass = std::move(*mass);
  USD_TRY(physx, usd_prim_has_api(prim, "PhysxRigidBodyAPI"));
  if (*physx) {
    USD_TRY(n2, note_authored(prim, "PhysxRigidBodyAPI", kPhysxRigidBodyNotes, notes));
    USD_TRY(g, read_usd_attr_bool(usd_prim_attribute(prim, "physxRigidBody:disableGravity")));
    out.disable_gravity = *g;
  }
  USD_TRY(collider, read_usd_collision_api(s, path, notes));
  out.collider = std::move(*collider);
  USD_TRY(root, read_usd_articulation_root_api(s, path));
  out.articulation_root = std::move(*root);
  USD_TRY(pairs, read_usd_filtered_pairs(s, path));
  out.filtered_pairs = std::move(*pairs);
  return out;
}

UsdRead<std::optional<double>> read_usd_physx_scene_api(const UsdSceneStage& s,
                                                        const std::string& path,
                                                        UsdUnsupportedList& notes) {
  USD_TRY(applied, usd_prim_with_any_api(s, path, {"PhysxSceneAPI"}));
  if (!*applied) return std::nullopt;
  USD_TRY(n, note_authored(**applied, "PhysxSceneAPI", kPhysxSceneNotes, notes));
  USD_TRY(rate,
          read_usd_attr_double(usd_prim_attribute(**applied, "physxScene:timeStepsPerSecond")));
  return std::optional<std::optional<double>>(*rate);
}

UsdRead<UsdPhysicsScene> read_usd_physics_scene(const UsdSceneStage& s, const std::string& path,
                                                UsdUnsupportedList& notes) {
  USD_TRY(prim, usd_prim_of_type(s, path, "PhysicsScene"));
  if (!*prim) return std::nullopt;
  UsdPhysicsScene out;
  USD_TRY(rate, read_usd_physx_scene_api(s, path, notes));
  if (*rate) out.time_steps_per_second = **rate;
  USD_TRY(r, read_attr_rows<PS>(**prim, kScene, out));
  return out;
}

UsdRead<UsdPhysicsMaterial> read_usd_physics_material(const UsdSceneStage& s,
                                                      const std::string& path,
                                                      UsdUnsupportedList& notes) {
  UsdPhysicsMaterial out;
  USD_TRY(physics, usd_prim_with_any_api(s, path, {"PhysicsMaterialAPI"}));
  if (*physics) {
    USD_TRY(r, read_attr_rows<PM>(**physics, kPhysicsMaterial, out));
  }
  USD_TRY(physx, usd_prim_with_any_api(s, path, {"PhysxMaterialAPI"}));
  if (*physx) {
    USD_TRY(n, note_authored(**physx, "PhysxMaterialAPI", kPhysxMaterialNotes, notes));
    USD_TRY(r, read_attr_rows<PM>(**physx, kPhysxMaterial, out));
  }
  if (!*physics && !*physx) return std::nullopt;
  return out;
}

std::optional<UsdJointKind> classify_usd_joint_type(const std::string& t) {
  for (auto& n : kNamedJoints) {
    if (t == n.type) return UsdJointKind{n.tag, {}};
  }
  if (t.size() > 6 && t.starts_with("Physics") && t.ends_with("Joint") && t.size() >= 12)
    return UsdJointKind{UsdJointKind::Tag::Custom, t};
  return std::nullopt;
}

UsdRead<std::string> read_usd_joint_body_target(const UsdAttrHandle& rel) {
  USD_TRY(targets, read_usd_targets(rel));
  if (targets->empty()) return std::nullopt;
  if (targets->size() > 1)
    return usd_error("joint relationship " + rel.path + " has " + std::to_string(targets->size()) +
                     " targets; expected zero or one");
  return (*targets)[0];
}

UsdRead<UsdJointAxis> read_usd_joint_axis(const UsdAttrHandle& h) {
  USD_TRY(text, read_usd_attr_text(h));
  if (!*text) return std::nullopt;
  if (**text == "X") return UsdJointAxis::X;
  if (**text == "Y") return UsdJointAxis::Y;
  if (**text == "Z") return UsdJointAxis::Z;
  return usd_error("invalid physics joint axis " + **text + " on " + h.path +
                   "; expected X, Y, or Z");
}

UsdResult<std::vector<UsdApiInstance>> list_usd_api_instances(const UsdSceneStage& s,
                                                              const std::string& path,
                                                              const std::string& schema) {
  std::string prefix = schema + ":";
  UsdPrimHandle prim = usd_prim_handle(s, path);
  USD_TRY(names, usd_prim_api_schemas(prim));
  std::vector<UsdApiInstance> out;
  for (auto& n : *names) {
    if (n.size() < prefix.size() || n.compare(0, prefix.size(), prefix) != 0) continue;
    out.push_back({prim, n.substr(prefix.size())});
  }
  return out;
}

UsdResult<UsdJointLimit> read_usd_limit_instance(const UsdApiInstance& inst) {
  UsdJointLimit out;
  out.instance = inst.instance;
  USD_TRY(r, read_attr_rows<JL>(inst.prim, kLimitInstance, out,
                                "limit:" + inst.instance + ":physics:"));
  return out;
}

UsdResult<UsdJointDrive> read_usd_drive_instance(const UsdApiInstance& inst) {
  UsdJointDrive out;
  out.instance = inst.instance;
  USD_TRY(r, read_attr_rows<JD>(inst.prim, kDriveInstance, out,
                                "drive:" + inst.instance + ":physics:"));
  return out;
}

namespace {
template <class Rec, class F>
UsdResult<std::vector<Rec>> read_instances(const UsdSceneStage& s, const std::string& path,
                                           const std::string& schema, F read) {
  USD_TRY(list, list_usd_api_instances(s, path, schema));
  std::vector<Rec> out;
  for (auto& inst : *list) {
    if (inst.instance.empty())
      return usd_error("multiple-apply API schema " + schema + ": on prim " + path +
                       " has empty instance name");
    USD_TRY(rec, read(inst));
    out.push_back(std::move(*rec));
  }
  return out;
}
}  // namespace

UsdResult<std::vector<UsdJointLimit>> read_usd_joint_limits(const UsdSceneStage& s,
                                                            const std::string& path) {
  return read_instances<UsdJointLimit>(s, path, "PhysicsLimitAPI", read_usd_limit_instance);
}

UsdResult<std::vector<UsdJointDrive>> read_usd_joint_drives(const UsdSceneStage& s,
                                                            const std::string& path) {
  return read_instances<UsdJointDrive>(s, path, "PhysicsDriveAPI", read_usd_drive_instance);
}

namespace {

// The fields common to every kind; `instances_first` is the named kinds' order.
UsdResult<UsdJoint> read_usd_joint_fields(const UsdSceneStage& s, const UsdPrimHandle& prim,
                                          UsdJointKind kind, bool instances_first,
                                          UsdUnsupportedList& notes) {
  UsdJoint j;
  const std::string& path = prim.path;
  for (const char* attr : {"physics:breakForce", "physics:breakTorque"}) {
    USD_TRY(v, read_usd_attr_double(usd_prim_attribute(prim, attr)));
    if (*v && std::isfinite(**v)) push_usd_unsupported_attribute(notes, path, "PhysicsJoint", attr);
  }
  auto instances = [&]() -> UsdResult<void> {
    USD_TRY(drives, read_usd_joint_drives(s, path));
    USD_TRY(limits, read_usd_joint_limits(s, path));
    j.drives = std::move(*drives);
    j.limits = std::move(*limits);
    return {};
  };
  if (instances_first) {
    USD_TRY(r, instances());
  }
  j.prim_path = path;
  j.kind = kind;
  USD_TRY(b0, read_usd_joint_body_target(usd_prim_attribute(prim, "physics:body0")));
  USD_TRY(b1, read_usd_joint_body_target(usd_prim_attribute(prim, "physics:body1")));
  j.body0 = *b0;
  j.body1 = *b1;
  JointOptionals o;
  USD_TRY(r1, read_attr_rows<JO>(prim, kJointFlags, o));
  j.joint_enabled = o.joint_enabled.value_or(true);
  j.exclude_from_articulation = o.exclude_from_articulation.value_or(false);
  j.collision_enabled = o.collision_enabled;
  j.local_pos0 = o.local_pos0.value_or(j.local_pos0);
  j.local_rot0 = o.local_rot0.value_or(j.local_rot0);
  j.local_pos1 = o.local_pos1.value_or(j.local_pos1);
  j.local_rot1 = o.local_rot1.value_or(j.local_rot1);
  USD_TRY(axis, read_usd_joint_axis(usd_prim_attribute(prim, "physics:axis")));
  j.axis = *axis;
  JointLimits lim;
  USD_TRY(r2, read_attr_rows<JointLimits>(prim, kJointLimits, lim));
  j.lower_limit = lim.lower, j.upper_limit = lim.upper;
  j.cone_angle0_limit = lim.cone0, j.cone_angle1_limit = lim.cone1;
  USD_TRY(root, read_usd_articulation_root_api(s, path));
  j.articulation_root = std::move(*root);
  if (!instances_first) {
    USD_TRY(r, instances());
  }
  return j;
}

}  // namespace

UsdRead<UsdJoint> read_usd_joint(const UsdSceneStage& s, const std::string& path,
                                 UsdUnsupportedList& notes) {
  USD_TRY(type, usd_prim_type_name(s, path));
  if (!*type) return std::nullopt;
  auto kind = classify_usd_joint_type(**type);
  if (!kind) return std::nullopt;
  if (kind->tag == UsdJointKind::Tag::Custom) {
    USD_TRY(j, read_usd_joint_fields(s, usd_prim_handle(s, path), *kind, false, notes));
    return std::move(*j);
  }
  USD_TRY(prim, usd_prim_of_type(s, path, **type));
  if (!*prim) return std::nullopt;
  USD_TRY(j, read_usd_joint_fields(s, **prim, *kind, true, notes));
  return std::move(*j);
}

}  // namespace brevant_usd_scene
