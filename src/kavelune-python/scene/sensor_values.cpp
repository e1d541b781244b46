// Sensor outputs by sensor name: one sensor's values or the concatenation of
// several, one row per selected world. Every name is resolved before any
// array is made.

#include "kavelune-python/scene/scene_classes.h"
#include "kavelune-sensors/model.h"

namespace kavelune_python {
namespace {

namespace ks = kavelune_sensors;

struct Resolved {
  const ks::SensorInfo* info;
  std::size_t size;
};

Resolved resolve(const AnySet& m, const std::string& name) {
  const auto& dir = m.get<ks::ApparentSensorModel>();
  const auto& sensors = m.get<ks::SensorModel>();
  const auto it = dir.by_name.find(name);
  if (it == dir.by_name.end()) {
    throw PyRaise{PyExc_RuntimeError, "sensor '" + name + "' not found"};
  }
  kavel_utils::check_index(it->second, dir.sensors.size(), "sensors");
  const ks::SensorInfo& info = dir.sensors[it->second];
  kavel_utils::check_index(info.batch, sensors.batches.size(), "sensor batches");
  const auto [start, end] = sensors.batches[info.batch]->output_range(info.index);
  return {&info, end < start ? 0 : end - start};
}

Owned sensor_rows(const ModelSelf& self, const DataRef& data, const std::vector<Resolved>& list) {
  check_same_model(*self, *data);
  const AnySet& m = *self->model;
  std::size_t total = 0;
  for (const Resolved& r : list) total += r.size;
  const std::size_t item[] = {total};
  return Owned{batch_get(*data->worlds, data->selection, item, nullptr,
                         [&](std::size_t, const AnySet& w, std::span<Real> row) {
                           const auto& sensors = m.get<ks::SensorModel>();
                           const auto& values = w.get<ks::SensorData>();
                           std::size_t at = 0;
                           for (const Resolved& r : list) {
                             const auto v = sensors.values_of(*r.info, values);
                             const std::size_t n = std::min(v.size(), r.size);
                             std::copy_n(v.begin(), n,
                                         row.begin() + static_cast<std::ptrdiff_t>(at));
                             at += r.size;
                           }
                         })};
}

Owned get_sensor_value(const ModelSelf& self, const Str& id, const DataRef& data) {
  return sensor_rows(self, data, {resolve(*self->model, id.value)});
}

Owned get_sensor_values(const ModelSelf& self, const Seq<Str>& names, const DataRef& data) {
  std::vector<Resolved> list;
  for (const Str& n : names.value) list.push_back(resolve(*self->model, n.value));
  return sensor_rows(self, data, list);
}

std::size_t num_sensors(const ModelSelf& self) {
  return self->model->get<ks::ApparentSensorModel>().sensors.size();
}

}  // namespace

void add_scene_model_sensor_members(ClassBuilder<SceneModelValue>& b) {
  b.property<&num_sensors>("num_sensors", "int: The number of sensors.")
      .method<&get_sensor_value>("get_sensor_value", "(id, data)",
                                 "Get the value of the sensor named `id` in each selected "
                                 "world.\n\nReturns:\n    NDArray[float]: (*data.shape, size).")
      .method<&get_sensor_values>(
          "get_sensor_values", "(names, data)",
          "Get the values of the named sensors, concatenated in the order of `names`.\n\n"
          "Returns:\n    NDArray[float]: (*data.shape, sum of the sizes).");
}

}  // namespace kavelune_python
