// Sensors on a resting box: the touch zone under it and the floor-box
// contact sensor read its weight, and a ring lidar beside it sweeps the
// floor and the box.
#include <cmath>
#include <cstdio>
#include <limits>

#include "kavelune-sensors/builder.h"
#include "kavelune-sensors/model.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace bsd = brevant_scene_descriptor;

int main() {
  auto rec = kavelune::testing::contact_scene_records("box_on_plane");
  auto& w = rec.world;
  w.hierarchy.geoms.at(0).name = "floor";
  auto& box = w.hierarchy.bodies.at(0).link;
  box.geoms.at(0).name = "box";
  bsd::Site sole;
  sole.name = "sole";
  sole.shape = bsd::SiteShape::Box;
  sole.size = {0.12f, 0.12f, 0.02f};
  sole.position = {{0, 0, -0.1f}};
  box.sites = {sole};
  bsd::Site eye;  // 1 m beside the box, its frame's +y pointing up
  eye.name = "eye";
  eye.position = {{-1, 0, 0.5f}};
  eye.orientation = {{std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)}};
  w.hierarchy.sites = {eye};
  w.sensors.touch = {{"touch", "sole"}};
  w.sensors.contact = {{"contact",
                        {bsd::ContactMatch::GeomPair{{"floor", "box"}}},
                        1,
                        {true, true, false, false, false, false, false},
                        bsd::ContactSensorReduce::NetForce}};
  bsd::LidarSensor lidar;
  lidar.name = "lidar";
  lidar.site = "eye";
  lidar.cutoff = 10;
  lidar.pattern = {bsd::LidarPattern::Rings{{-40, -30, -20}, 360, {0, 360}}};
  w.sensors.lidar = {lidar};

  const auto model = kavelune::testing::make_contact_model(
      w, std::move(rec.extras), [](kavelune_hl::CompileContext& ctx) {
        return kavelune_sensors::SensorModelBuilder{}.build(ctx);
      });
  auto world = kavelune::testing::contact_scene_world(model, "box_on_plane");
  for (int n = 0; n < 500; ++n) kavelune::step_world(model, world);

  using kavelune_sensors::sensor_values_by_name;
  const auto touch = *sensor_values_by_name(model, world, "touch");
  const auto contact = *sensor_values_by_name(model, world, "contact");
  std::printf(
      "resting 2 kg box: touch %.3f N, contact sensor: %d contacts, net force "
      "(%.3f, %.3f, %.3f) N (m g = %.3f N)\n",
      touch[0], int(contact[0]), contact[1], contact[2], contact[3], 2 * 9.81);
  const auto scan = *sensor_values_by_name(model, world, "lidar");
  float lo = std::numeric_limits<float>::infinity(), hi = 0;
  int hits = 0;
  for (std::size_t i = 0; i + 2 < scan.size(); i += 3) {
    const float dx = scan[i] + 1, dy = scan[i + 1], dz = scan[i + 2] - 0.5f;
    if (scan[i] == 0 && scan[i + 1] == 0 && scan[i + 2] == 0) continue;  // a miss
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
    ++hits;
  }
  std::printf("lidar scan: %d of %zu beams hit, distance min %.3f m, max %.3f m\n", hits,
              scan.size() / 3, lo, hi);
  return 0;
}
