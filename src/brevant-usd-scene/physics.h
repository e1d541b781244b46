#pragma once
// Physics schema records: joints, rigid bodies, colliders, articulation
// roots, the physics scene and physics materials.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brevant-usd-scene/attr.h"

namespace brevant_usd_scene {

struct UsdArticulationRoot {
  std::string prim_path;
  std::optional<std::int64_t> solver_position_iteration_count;
  std::optional<std::int64_t> solver_velocity_iteration_count;
  std::optional<double> sleep_threshold;
  std::optional<double> stabilization_threshold;
  std::optional<bool> articulation_enabled;
  std::optional<bool> enabled_self_collisions;
  std::optional<std::vector<std::string>> filtered_pairs;
};

struct UsdMassProperties {
  std::optional<double> mass;
  std::optional<double> density;
  std::optional<std::array<double, 3>> center_of_mass;
  std::optional<std::array<double, 3>> diagonal_inertia;
  std::optional<std::array<double, 4>> principal_axes;
};

enum class UsdCollisionApproximation {
  None,
  ConvexHull,
  ConvexDecomposition,
  BoundingSphere,
  BoundingCube,
  MeshSimplification,
  Sdf,
};

struct UsdColliderSettings {
  std::optional<double> contact_offset;
  std::optional<UsdMassProperties> mass;
  std::optional<std::vector<std::string>> filtered_pairs;
  std::optional<bool> collision_enabled;
  std::optional<UsdCollisionApproximation> approximation;
};

struct UsdRigidBody {
  std::optional<UsdMassProperties> mass;
  std::optional<UsdColliderSettings> collider;
  std::optional<UsdArticulationRoot> articulation_root;
  std::optional<std::vector<std::string>> filtered_pairs;
  std::optional<bool> kinematic_enabled;
  std::optional<bool> disable_gravity;
};

struct UsdPhysicsScene {
  std::optional<std::array<double, 3>> gravity_direction;
  std::optional<double> gravity_magnitude;
  std::optional<double> time_steps_per_second;
};

struct UsdPhysicsMaterial {
  std::optional<double> dynamic_friction;
  std::optional<double> static_friction;
  std::optional<double> restitution;
  std::optional<double> density;
  std::optional<double> compliant_contact_stiffness;
  std::optional<double> compliant_contact_damping;
  std::optional<bool> compliant_contact_acceleration_spring;
};

enum class UsdJointAxis { X, Y, Z };

struct UsdJointKind {
  enum class Tag { Joint, Fixed, Revolute, Prismatic, Spherical, Distance, Custom };
  Tag tag = Tag::Joint;
  std::string custom;  // the type name of a Custom joint
  bool operator==(const UsdJointKind&) const = default;
};

struct UsdJointLimit {
  std::string instance;
  std::optional<double> low;
  std::optional<double> high;
};

struct UsdJointDrive {
  std::string instance;
  std::optional<std::string> drive_type;
  std::optional<double> max_force;
  std::optional<double> target_position;
  std::optional<double> target_velocity;
  std::optional<double> damping;
  std::optional<double> stiffness;
};

struct UsdJoint {
  std::string prim_path;
  UsdJointKind kind;
  std::optional<std::string> body0, body1;
  std::array<double, 3> local_pos0{}, local_pos1{};
  std::array<double, 4> local_rot0{1, 0, 0, 0}, local_rot1{1, 0, 0, 0};
  bool joint_enabled = true;
  std::optional<bool> collision_enabled;
  bool exclude_from_articulation = false;
  std::optional<UsdJointAxis> axis;
  std::optional<double> lower_limit, upper_limit, cone_angle0_limit, cone_angle1_limit;
  std::vector<UsdJointDrive> drives;
  std::vector<UsdJointLimit> limits;
  std::optional<UsdArticulationRoot> articulation_root;
};

struct UsdApiInstance {
  UsdPrimHandle prim;
  std::string instance;
};

// articulation roots and filtered pairs
UsdRead<std::vector<std::string>> read_usd_filtered_pairs(const UsdSceneStage& s,
                                                          const std::string& path);
UsdResult<UsdArticulationRoot> read_usd_physx_articulation_api(const UsdPrimHandle& prim);
UsdRead<UsdArticulationRoot> read_usd_articulation_root_api(const UsdSceneStage& s,
                                                            const std::string& path);

// rigid bodies, mass and colliders
UsdResult<bool> has_usd_rigid_body_api(const UsdSceneStage& s, const std::string& path);
UsdRead<UsdMassProperties> read_usd_mass_api(const UsdSceneStage& s, const std::string& path);
UsdRead<UsdColliderSettings> read_usd_collision_api(const UsdSceneStage& s, const std::string& path,
                                                    UsdUnsupportedList& notes);
UsdRead<UsdRigidBody> read_usd_rigid_body_api(const UsdSceneStage& s, const std::string& path,
                                              UsdUnsupportedList& notes);

// the physics scene
UsdRead<std::optional<double>> read_usd_physx_scene_api(const UsdSceneStage& s,
                                                        const std::string& path,
                                                        UsdUnsupportedList& notes);
UsdRead<UsdPhysicsScene> read_usd_physics_scene(const UsdSceneStage& s, const std::string& path,
                                                UsdUnsupportedList& notes);

// physics materials
UsdPhysicsMaterial read_usd_physics_material_api_fields(const UsdPrimHandle& prim);
UsdRead<UsdPhysicsMaterial> read_usd_physics_material(const UsdSceneStage& s,
                                                      const std::string& path,
                                                      UsdUnsupportedList& notes);

// joints
std::optional<UsdJointKind> classify_usd_joint_type(const std::string& type_name);
UsdRead<std::string> read_usd_joint_body_target(const UsdAttrHandle& rel);
UsdRead<UsdJointAxis> read_usd_joint_axis(const UsdAttrHandle& h);
UsdResult<std::vector<UsdApiInstance>> list_usd_api_instances(const UsdSceneStage& s,
                                                              const std::string& path,
                                                              const std::string& schema);
UsdResult<UsdJointLimit> read_usd_limit_instance(const UsdApiInstance& inst);
UsdResult<UsdJointDrive> read_usd_drive_instance(const UsdApiInstance& inst);
UsdResult<std::vector<UsdJointLimit>> read_usd_joint_limits(const UsdSceneStage& s,
                                                            const std::string& path);
UsdResult<std::vector<UsdJointDrive>> read_usd_joint_drives(const UsdSceneStage& s,
                                                            const std::string& path);
UsdRead<UsdJoint> read_usd_joint(const UsdSceneStage& s, const std::string& path,
                                 UsdUnsupportedList& notes);

}  // namespace brevant_usd_scene
