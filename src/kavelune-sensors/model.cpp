#include "kavelune-sensors/model.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-sensors/lidar.h"

namespace kavelune_sensors {

using kavel_utils::check_index;
using kavel_utils::fatal;

void SensorBatch::compute_ranges() {
  ranges_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < len(); ++i) {
    const std::size_t w = width(i);
    ranges_.push_back(start);
    ranges_.push_back(w);
    start += w;
  }
}

std::pair<std::size_t, std::size_t> SensorBatch::output_range(std::size_t i) const {
  check_index(2 * i + 1, ranges_.size(), "sensor ranges");
  return {ranges_[2 * i], ranges_[2 * i] + ranges_[2 * i + 1]};
}

SensorModel::SensorModel(const SensorModel& o)
    : batch_offsets(o.batch_offsets),
      frames(o.frames),
      required(o.required),
      output_len(o.output_len),
      timestep(o.timestep) {
  batches.reserve(o.batches.size());
  for (const auto& b : o.batches) batches.push_back(b->clone_box());
}

void SensorModel::layout() {
  batch_offsets.clear();
  std::size_t total = 0;
  required = 0;
  for (auto& b : batches) {
    batch_offsets.push_back(total);
    b->compute_ranges();
    total += b->output_len();
    required |= b->required_data();
  }
  output_len = total;
}

SensorData SensorModel::create_world_data() const {
  return SensorData{std::vector<Real>(output_len, Real(0))};
}

void SensorModel::world_data_for(
    const AnySet&, std::vector<std::unique_ptr<kavelune_core::Component>>& out) const {
  out.push_back(kavelune_core::make_component<SensorData>(create_world_data()));
  for (const auto& b : batches) {
    if (const auto* r = dynamic_cast<const RaycastSensorBatch*>(b.get()); r && r->len() > 0) {
      out.push_back(
          kavelune_core::make_component<LidarScanState>(create_lidar_scan_state(*r, timestep)));
    }
  }
}

void SensorModel::set_timestep(Real dt) {
  timestep = dt;
  for (auto& b : batches) {
    if (auto* r = dynamic_cast<RaycastSensorBatch*>(b.get())) r->set_timestep(dt);
  }
}

std::span<const Real> SensorModel::values_of(const SensorInfo& info, const SensorData& data) const {
  check_index(info.batch, batch_offsets.size(), "sensor batch offsets");
  check_index(info.batch, batches.size(), "sensor batches");
  const SensorBatch& b = *batches[info.batch];
  const std::size_t start = batch_offsets[info.batch];
  if (start + b.output_len() > data.values.size()) {
    fatal("range end index {} out of range for slice of length {}", start + b.output_len(),
          data.values.size());
  }
  const auto [s, e] = b.output_range(info.index);
  if (e > b.output_len())
    fatal("sensor range {}..{} outside its block of {}", s, e, b.output_len());
  return std::span<const Real>(data.values).subspan(start + s, e - s);
}

std::optional<std::span<const Real>> sensor_values_by_name(const AnySet& model, const AnySet& world,
                                                           std::string_view name) {
  const auto& dir = model.get<ApparentSensorModel>();
  const auto it = dir.by_name.find(std::string(name));
  if (it == dir.by_name.end()) return std::nullopt;
  check_index(it->second, dir.sensors.size(), "sensors");
  return model.get<SensorModel>().values_of(dir.sensors[it->second], world.get<SensorData>());
}

std::array<Real, 4> matrix_to_quat(const Mat3& m) {
  const Real t = m(0, 0) + m(1, 1) + m(2, 2);
  if (t > 0) {
    const Real s = Real(2) * std::sqrt(t + 1);
    return {(m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s, s / 4};
  }
  if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    const Real s = Real(2) * std::sqrt(1 + m(0, 0) - m(1, 1) - m(2, 2));
    return {s / 4, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s, (m(2, 1) - m(1, 2)) / s};
  }
  if (m(1, 1) > m(2, 2)) {
    const Real s = Real(2) * std::sqrt(1 + m(1, 1) - m(0, 0) - m(2, 2));
    return {(m(0, 1) + m(1, 0)) / s, s / 4, (m(1, 2) + m(2, 1)) / s, (m(0, 2) - m(2, 0)) / s};
  }
  const Real s = Real(2) * std::sqrt(1 + m(2, 2) - m(0, 0) - m(1, 1));
  return {(m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, s / 4, (m(1, 0) - m(0, 1)) / s};
}

}  // namespace kavelune_sensors
