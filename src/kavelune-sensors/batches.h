#pragma once
// The sensor batches by kind: site kinematics, accelerometers, joints,
// subtrees and contacts. Each evaluates all its sensors in one call into its
// own block of SensorData.

#include <utility>

#include "kavelune-sensors/model.h"

namespace kavelune_sensors {

enum class SiteKind : std::uint8_t {
  Pos = 0,
  Quat = 1,
  LinearVel = 2,
  AngularVel = 3,
  XAxis = 4,
  YAxis = 5,
  ZAxis = 6
};

struct SiteLowSensor {
  SiteLocation loc;
  RefTo ref_to;
  SiteKind kind = SiteKind::Pos;
};

class SiteSensorBatch final : public BatchOf<SiteSensorBatch, SiteLowSensor> {
 public:
  std::uint8_t flags = 0;  // RequiredData of its sensors, set by the builder
  std::string_view type_name() const override { return "SiteSensorBatch"; }
  std::size_t width(std::size_t i) const override {
    return sensors[i].kind == SiteKind::Quat ? 4 : 3;
  }
  void evaluate(const SensorEvalContext& ctx) const override;
  std::uint8_t required_data() const override { return flags; }
  SensorStage stage() const override { return SensorStage::Kinematics; }
};

struct AccelLowSensor {
  SiteLocation loc;
  RefTo ref_to;
};

// Accelerometers: the classical acceleration of the sensor point (the
// link's spatial acceleration carried to the point, with the centripetal
// terms), gravity entering as the world's upward acceleration.
class SiteAccelerationSensorBatch final
    : public BatchOf<SiteAccelerationSensorBatch, AccelLowSensor> {
 public:
  std::string_view type_name() const override { return "SiteAccelerationSensorBatch"; }
  std::size_t width(std::size_t) const override { return 3; }
  void evaluate(const SensorEvalContext& ctx) const override;
  std::uint8_t required_data() const override {
    return sensors.empty() ? 0 : (required::kLinkAccelerations | required::kFramePoses);
  }
  SensorStage stage() const override {
    return sensors.empty() ? SensorStage::Kinematics : SensorStage::Dynamics;
  }
};

struct JointLowSensor {
  Index joint_addr = 0;  // low-level joint
  bool velocity = false;
};

class JointSensorBatch final : public BatchOf<JointSensorBatch, JointLowSensor> {
 public:
  std::string_view type_name() const override { return "JointSensorBatch"; }
  std::size_t width(std::size_t) const override { return 1; }
  void evaluate(const SensorEvalContext& ctx) const override;
  std::uint8_t required_data() const override { return 0; }
  SensorStage stage() const override { return SensorStage::Kinematics; }
};

struct TouchLowSensor {
  SiteLocation loc;
  std::vector<Index> colliders;  // whose contacts the zone examines
  std::array<Real, 3> size{};
  std::uint8_t shape = 0;  // 0 sphere, 1 capsule, 2 cylinder, 3 box
};

// The normal contact force entering a zone fixed on a link: the contacts of
// the link's colliders whose point, cast along the force on the link, meets
// the zone.
class TouchSensorBatch final : public BatchOf<TouchSensorBatch, TouchLowSensor> {
 public:
  std::uint8_t flags = 0;
  std::string_view type_name() const override { return "TouchSensorBatch"; }
  std::size_t width(std::size_t) const override { return 1; }
  void evaluate(const SensorEvalContext& ctx) const override;
  std::uint8_t required_data() const override { return flags; }
  SensorStage stage() const override { return SensorStage::Dynamics; }
};

enum class SubtreeKind : std::uint8_t { Com = 0, LinVel = 1, AngMom = 2 };

struct SubtreeLowSensor {
  Index link_addr = 0;       // low-level root of the subtree
  std::vector<Index> links;  // the root and its descendants, found once at build
  SubtreeKind kind = SubtreeKind::Com;
};

// Centre of mass, its velocity and the angular momentum about it, in world
// axes. Links of (near) zero mass add nothing; a subtree of (near) zero mass
// reports its root's origin and zero velocity and momentum.
class SubtreeSensorBatch final : public BatchOf<SubtreeSensorBatch, SubtreeLowSensor> {
 public:
  std::string_view type_name() const override { return "SubtreeSensorBatch"; }
  std::size_t width(std::size_t) const override { return 3; }
  void evaluate(const SensorEvalContext& ctx) const override;
  std::uint8_t required_data() const override { return 0; }
  SensorStage stage() const override { return SensorStage::Kinematics; }
};

enum class ContactReduce : std::uint8_t { None = 0, MinDist = 1, MaxForce = 2, NetForce = 3 };

struct ContactReportFlags {
  bool found = false, force = false, torque = false, dist = false, pos = false, normal = false,
       tangent = false;
  // Scalars per reported contact slot.
  std::size_t slot_width() const {
    return 3 * force + 3 * torque + dist + 3 * pos + 3 * normal + 3 * tangent;
  }
};

struct ContactLowSensor {
  // Collider pairs, each unordered pair once in its first orientation; a
  // contact whose colliders come the other way round is reported flipped.
  std::vector<std::pair<Index, Index>> collider_pairs;
  Index max_num = 0;
  ContactReduce reduce = ContactReduce::None;
  ContactReportFlags report;
};

// Contacts of chosen collider pairs with their solved forces (world axes,
// acting on the pair's second collider).
class ContactSensorBatch final : public BatchOf<ContactSensorBatch, ContactLowSensor> {
 public:
  std::string_view type_name() const override { return "ContactSensorBatch"; }
  std::size_t width(std::size_t i) const override {
    const ContactLowSensor& s = sensors[i];
    const std::size_t slots = s.reduce == ContactReduce::NetForce ? 1 : s.max_num;
    return s.report.found + slots * s.report.slot_width();
  }
  void evaluate(const SensorEvalContext& ctx) const override;
  std::uint8_t required_data() const override { return required::kContactForces; }
  SensorStage stage() const override { return SensorStage::Dynamics; }
};

}  // namespace kavelune_sensors
