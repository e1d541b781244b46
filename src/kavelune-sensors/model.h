#pragma once
// kavelune-sensors: the sensors of a compiled model and their per-world
// output buffer.
//
// Design note
// -----------
// A compiled model keeps its sensors as a fixed set of typed batches, one
// per kind (site kinematics, accelerometers, joints, subtrees, contacts).
// Each batch owns one contiguous block of the world's SensorData, knows the
// width of each of its sensors, names the per-world quantities it needs
// (RequiredData) and the stage that evaluates it. Two stages walk the
// batches: the kinematics stage right after forward kinematics, the dynamics
// stage after the contact forces, when link accelerations exist. The frames
// that sensors sit on (fixed offsets on low-level links) are shared by all
// batches, and their poses and velocities are computed once per step into
// the step workspace (SensorFrameKinematics), never carried between steps.
//
// The model is read-only after the compile and shared by all worlds and
// threads; SensorData belongs to one world. A batch writes only its own
// block, after the stage has zeroed it. A warm step allocates nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kavelune-core/anyset.h"
#include "kavelune-core/spatial.h"

namespace kavelune_sensors {

using kavel_utils::Real;
using kavelune_core::AnySet;
using kavelune_core::Mat3;
using kavelune_core::Vec3;
using kavelune_core::Vec6;
using Index = std::uint64_t;

// Per-world quantities a batch needs.
namespace required {
inline constexpr std::uint8_t kLinkAccelerations = 1;
inline constexpr std::uint8_t kFramePoses = 2;
inline constexpr std::uint8_t kFrameLocalVelocities = 4;
inline constexpr std::uint8_t kFrameWorldVelocities = 8;
inline constexpr std::uint8_t kContactForces = 16;
}  // namespace required

enum class SensorStage : std::uint8_t { Kinematics = 0, Dynamics = 1, Raycast = 2 };

// Where a sensor sits: a low-level link's own frame or a sensor frame.
struct SiteLocation {
  enum class Kind : std::uint64_t { Link = 0, Frame = 1 };
  Kind kind = Kind::Link;
  Index index = 0;
};

// The axes a value is given in.
struct RefTo {
  enum class Kind : std::uint64_t { World = 0, Local = 1, Frame = 2 };
  Kind kind = Kind::World;
  Index frame = 0;
};

// A frame fixed on low-level link `link`: a point p of the frame lies at
// rotation * p + translation in link coordinates.
struct SensorFrame {
  Mat3 rotation = Mat3::Identity();
  Vec3 translation = Vec3::Zero();
  Index link = 0;
};

// World rotation and position of a frame or link.
struct WorldPose {
  Mat3 R = Mat3::Identity();
  Vec3 p = Vec3::Zero();
};

// Per step, per sensor frame: its world pose and its velocity (angular,
// linear) in its own and in world axes. Step-workspace scratch.
struct SensorFrameKinematics {
  static constexpr std::string_view kTypePath =
      "kavelune_sensors::low::data::SensorFrameKinematics";
  std::vector<WorldPose> poses;
  std::vector<Vec6> local_velocities;
  std::vector<Vec6> world_velocities;
};

// One world's sensor values, every batch's block back to back.
struct SensorData {
  static constexpr std::string_view kTypePath = "kavelune_sensors::low::data::SensorData";
  std::vector<Real> values;
};

struct SensorModel;

// What a batch's evaluate receives.
struct SensorEvalContext {
  const AnySet& model;
  const AnySet& world;
  const AnySet& workspace;
  const SensorModel& sensors;
  std::span<Real> output;  // the batch's block, zeroed
  // Per low-level link (angular; linear) acceleration in link axes, gravity
  // entering as the world link's upward acceleration; only in the dynamics
  // stage and only when some batch asked for it.
  std::optional<std::span<const Vec6>> link_accelerations;
};

class SensorBatch {
 public:
  virtual ~SensorBatch() = default;
  virtual std::unique_ptr<SensorBatch> clone_box() const = 0;
  // The batch kind's name, unique among batches ("duplicate batch type").
  virtual std::string_view type_name() const = 0;
  virtual std::size_t len() const = 0;
  // Output width of sensor i.
  virtual std::size_t width(std::size_t i) const = 0;
  virtual void evaluate(const SensorEvalContext& ctx) const = 0;
  virtual std::uint8_t required_data() const = 0;
  virtual SensorStage stage() const = 0;

  // Rebuilds the (start, width) list from the widths, starting at 0.
  void compute_ranges();
  std::size_t output_len() const { return output_len_; }
  // [start, end) of sensor i inside the block; past the list is fatal.
  std::pair<std::size_t, std::size_t> output_range(std::size_t i) const;

 protected:
  std::vector<std::size_t> ranges_;  // start, width per sensor
  std::size_t output_len_ = 0;
};

// Shared behaviour of a batch holding records of type R.
template <class Derived, class R>
class BatchOf : public SensorBatch {
 public:
  std::vector<R> sensors;
  std::unique_ptr<SensorBatch> clone_box() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  std::size_t len() const override { return sensors.size(); }
  void push(R record) {
    sensors.push_back(std::move(record));
    output_len_ += width(sensors.size() - 1);
  }
};

// One sensor of the directory.
struct SensorInfo {
  enum class Kind : std::uint8_t { Frame, Joint, Touch, Subtree, Contact, Raycast };
  enum class Object : std::uint8_t { None, Link, Geom, Site, Joint };
  std::optional<std::string> name;
  Kind kind = Kind::Frame;
  Object object = Object::None;
  Index object_index = 0;
  Index batch = 0;
  Index index = 0;  // position in the batch
};

// Every sensor in global order and the name directory (a later name wins).
struct ApparentSensorModel {
  static constexpr std::string_view kTypePath = "kavelune_sensors::model::ApparentSensorModel";
  std::vector<SensorInfo> sensors;
  std::unordered_map<std::string, Index> by_name;
};

struct SensorModel {
  static constexpr std::string_view kTypePath = "kavelune_sensors::low::model::SensorModel";

  std::vector<std::unique_ptr<SensorBatch>> batches;
  std::vector<std::size_t> batch_offsets;
  std::vector<SensorFrame> frames;
  std::uint8_t required = 0;
  std::size_t output_len = 0;
  Real timestep = 0;

  SensorModel() = default;
  SensorModel(SensorModel&&) noexcept = default;
  SensorModel& operator=(SensorModel&&) noexcept = default;
  SensorModel(const SensorModel& o);
  SensorModel& operator=(const SensorModel&) = delete;

  // Appends the batches' blocks one after another and collects `required`.
  void layout();
  // Stores dt and rebuilds the lidar work plan for it.
  void set_timestep(Real dt);
  // Each world gets a zero-filled SensorData (and, with lidars, a
  // LidarScanState).
  SensorData create_world_data() const;
  void world_data_for(const AnySet& model,
                      std::vector<std::unique_ptr<kavelune_core::Component>>& out) const;
  // The values of sensor `info` in `data` (every bound checked, fatal).
  std::span<const Real> values_of(const SensorInfo& info, const SensorData& data) const;
};

// The values of the sensor named `name` in a world, or nothing for an
// unknown name.
std::optional<std::span<const Real>> sensor_values_by_name(const AnySet& model, const AnySet& world,
                                                           std::string_view name);

// The rotation as a quaternion (x, y, z, w), largest-component branch first
// by trace; not renormalised.
std::array<Real, 4> matrix_to_quat(const Mat3& m);

}  // namespace kavelune_sensors
