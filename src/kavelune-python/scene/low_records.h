#pragma once
// The record values of `kavelune.low`: plain copies made by the low-level
// model and data views, shown through the binding layer's field rows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavelune-python/layer/class_builder.h"
#include "kavelune-python/layer/record_list.h"
#include "kavelune-python/layer/ref.h"

namespace kavelune_python {

struct ForceDescRecord {
  EnumValue force_type{0};
  std::array<float, 7> coeff{};
};
struct EntityRecord {
  std::string ty;
  std::uint64_t index = 0;
};
struct CollisionMaskRecord {
  std::int32_t group = 0;
  std::int32_t collide_with = 0;
};
struct ColliderRecord {
  EntityRecord parent;
  std::uint8_t shape = 0;
  std::array<float, 3> size{};
  std::array<float, 3> translation{};
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::int32_t priority = 0;
  ForceDescRecord contact_force;
  std::array<float, 3> friction{};
  CollisionMaskRecord mask;
  std::uint64_t asset_index = 0;
  std::array<float, 3> mesh_scale{1, 1, 1};
  float margin = 0;
  float gap = 0;
  std::uint8_t condim = 0;
  float force_mix = 0;
};
struct ColliderBoundRecord {
  std::array<float, 3> min{};
  std::array<float, 3> max{};
  std::uint64_t collider_index = 0;
  bool is_plane = false;
};
struct MocapRecord {
  std::array<float, 7> pose{};
};
struct HullPlaneRecord {
  std::array<float, 3> normal{};
  float offset = 0;
};
struct ConvexHullRecord {
  std::vector<std::array<float, 3>> points;
  std::vector<HullPlaneRecord> bounding_planes;
  std::vector<std::uint32_t> face_vertex_indices;
  std::vector<std::uint32_t> face_indices_start;
  std::array<float, 3> center{};
  float volume = 0;
};
struct DofLimitRecord {
  std::uint64_t dof_pos_index = 0;
  std::uint64_t dof_vel_index = 0;
  float lower = 0;
  float upper = 0;
  ForceDescRecord force;
};
struct DofSpringRecord {
  std::uint64_t dof_pos_index = 0;
  std::uint64_t dof_vel_index = 0;
  float target_pos = 0;
  float stiffness = 0;
  bool acceleration_mode = false;
};
struct SphericalLimitRecord {
  std::uint64_t dof_pos_index = 0;
  std::uint64_t dof_vel_index = 0;
  float limit = 0;
  ForceDescRecord force;
};
struct FrictionLossRecord {
  std::uint64_t dof_vel_index = 0;
  float friction_loss = 0;
  float damping = 0;
  float impedance = 0;
};
struct LinkLowerRecord {
  std::string ty;
  std::uint64_t index = 0;
  std::uint64_t num = 0;
  std::array<float, 7> l2h_transform{};
};
struct EqualityConnectRecord {
  bool active = false;
  EntityRecord entity_a;
  EntityRecord entity_b;
  ForceDescRecord force_model;
  std::array<float, 3> anchor_a{};
  std::array<float, 3> anchor_b{};
};
struct EqualityWeldRecord {
  bool active = false;
  EntityRecord entity_a;
  EntityRecord entity_b;
  ForceDescRecord force_model;
  std::array<float, 3> anchor_a{};
  std::array<float, 3> anchor_b{};
  std::array<float, 4> relative_rotation{};
  float torque_scale = 0;
};
struct EqualityJointRecord {
  bool active = false;
  std::uint64_t joint_a = 0;
  std::optional<std::uint64_t> joint_b;
  ForceDescRecord constraint_force;
  std::array<float, 5> polycoeff{};
};
struct DofTendonNodeRecord {
  std::uint64_t dof_pos_index = 0;
  std::uint64_t dof_vel_index = 0;
  float weight = 0;
};
struct DofTendonRecord {
  std::vector<DofTendonNodeRecord> nodes;
};
struct TendonLimitRecord {
  std::uint64_t tendon_index = 0;
  float lower = 0;
  float upper = 0;
  ForceDescRecord limit_force;
};
struct ActuatorTargetRecord {
  std::string target_type;
  std::uint64_t target_id = 0;
};
struct ActuatorDescRecord {
  ActuatorTargetRecord target;
  float stiffness = 0;
  float damping = 0;
  EnumValue damping_type{0};
  float gain = 0;
  float bias = 0;
  std::array<float, 3> gear{};
  std::array<float, 2> force_range{};
  std::array<float, 2> control_range{};
};
struct ContactSensorReportRecord {
  bool found = false;
  bool force = false;
  bool torque = false;
  bool dist = false;
  bool pos = false;
  bool normal = false;
  bool tangent = false;
};
struct ContactLowSensorRecord {
  std::string name;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> collider_pairs;
  ContactSensorReportRecord report;
  std::string reduce;
  std::uint64_t max_num = 0;
};
struct ConstraintDebugRecord {
  std::uint64_t num_equations = 0;
  std::uint64_t num_unilaterals = 0;
  std::uint64_t num_active_contacts = 0;
};

// The low-level views: a model view over a SceneModel object, a data view
// over a SceneData object.
struct LowModelValue {
  PyRef model;
  int traverse(visitproc visit, void* arg) const { return model.visit(visit, arg); }
  void clear() { model.clear(); }
};
struct LowDataValue {
  PyRef data;
  int traverse(visitproc visit, void* arg) const { return data.visit(visit, arg); }
  void clear() { data.clear(); }
};

const ClassDecl& low_data_class();
const ClassDecl& constraint_debug_data_class();

}  // namespace kavelune_python
