#pragma once
// Lidar sensors: beam tables built once per sensor, the work plan that cuts
// a step's beams into chunks, the per-world scan state and the raycast
// stage that casts the beams through the scene raycast.
//
// A lidar without a scan rate casts every beam each step from the current
// frame pose. With a rate hz it sweeps its C columns of W beams over 1/hz
// seconds: each step casts the columns the sweep advanced by into the
// world's accumulation buffer (columns past the end of the scan go to a
// window holding the start of the next one), and a complete scan is copied
// into SensorData when the period has elapsed. Each beam reports its world
// hit point, (0, 0, 0) for a miss.

#include <optional>
#include <string_view>
#include <vector>

#include "kavelune-core/stage.h"
#include "kavelune-sensors/model.h"

namespace kavelune_sensors {

// A beam table: C columns of W unit directions in the sensor frame, column
// by column.
struct BeamTable {
  std::vector<Vec3> directions;
  std::uint64_t columns = 0;           // C
  std::uint64_t beams_per_column = 0;  // W
};

// Angles in degrees; sample(lo, hi, n, k) spaces n samples over a full turn
// without repeating the first, else over both ends (n = 1: the midpoint).
Real beam_sample(Real lo, Real hi, std::uint64_t n, std::uint64_t k);
// Azimuth 0, elevation 0 is the frame's +z; azimuth 90 its +x; elevation 90 its +y.
Vec3 beam_direction(Real azimuth_deg, Real elevation_deg);

struct RaycastLowSensor {
  std::optional<Real> hz;
  std::vector<Index> excluded;  // colliders never hit, ascending
  Index frame = 0;              // sensor frame
  Real cutoff = 0;
  BeamTable beams;
  std::uint64_t beam_count() const { return beams.directions.size(); }
};

// A step's beams cut into chunks of at most 1024, grouped into jobs of at
// most 1024 beams.
struct WorkPlan {
  struct Chunk {
    std::uint64_t first = 0, end = 0, sensor = 0;
  };
  struct Job {
    std::uint64_t first = 0, end = 0;
  };
  std::vector<Chunk> chunks;
  std::vector<Job> jobs;
  Real timestep = 0;
};

// Beams a sensor casts per step: all of them, or the columns its sweep
// advances by, W · ceil(C · hz · dt).
std::uint64_t beams_per_step(const RaycastLowSensor& s, Real dt);
WorkPlan build_work_plan(std::span<const std::uint64_t> beams_per_sensor, Real dt);

class RaycastSensorBatch final : public BatchOf<RaycastSensorBatch, RaycastLowSensor> {
 public:
  WorkPlan plan;
  std::string_view type_name() const override { return "RaycastSensorBatch"; }
  std::size_t width(std::size_t i) const override { return 3 * sensors[i].beam_count(); }
  void evaluate(const SensorEvalContext&) const override {}  // the raycast stage fills the block
  std::uint8_t required_data() const override { return required::kFramePoses; }
  SensorStage stage() const override { return SensorStage::Raycast; }
  void set_timestep(Real dt);
};

// Per world: scan progress of each lidar and the accumulation buffer of the
// scanning ones (a main region of one scan, then a window).
struct LidarScanState {
  static constexpr std::string_view kTypePath = "kavelune_sensors::low::data::LidarScanState";
  struct Scan {
    std::uint64_t counter = 0;
    Real time = 0;  // into the current scan, seconds
    bool completed = false;
  };
  struct Layout {
    std::size_t main_start = 0, main_end = 0, window_start = 0, window_end = 0;
  };
  std::vector<Scan> scans;
  std::vector<Real> accumulation;
  std::vector<std::optional<Layout>> layouts;
};

LidarScanState create_lidar_scan_state(const RaycastSensorBatch& batch, Real dt);

struct UpdateRaycastSensorStage final : kavelune_core::StageOf<UpdateRaycastSensorStage> {
  static constexpr std::string_view kTypePath =
      "kavelune_sensors::low::stage::raycast::UpdateRaycastSensorStage";
  void run(kavelune_core::RunContext& ctx) const override;
};

}  // namespace kavelune_sensors
