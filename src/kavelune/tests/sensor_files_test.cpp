// Sensors of a kvx JSON scene file: a resting box carrying a touch zone, an
// accelerometer and a floor contact sensor, watched by a lidar beside it,
// loads from disk through the whole compile and reads the physics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kavelune-core/model/core_sets.h"
#include "kavelune-sensors/model.h"
#include "kavelune/load/load_model.h"
#include "kavelune/step/world_step.h"

namespace fs = std::filesystem;
using kavelune_core::AnySet;
using kavelune_core::Real;

namespace {

// A 1 kg box of half extent 0.1 resting on the ground; a touch zone under
// it; a lidar site 1 m to its -x side at its centre height, its frame's +y
// along world +z, so the beam at azimuth 90° runs along world +x.
constexpr const char* kScene = R"({
  "name": "sensed_box",
  "hierarchy": {
    "geoms": [{"name": "ground", "shape": "InfinitePlane", "size": [0, 0, 0], "inertial": {"mass": 0}}],
    "sites": [{"name": "eye", "position": [-1, 0, 0.1], "orientation": [0.70710678, 0, 0, 0.70710678],
               "shape": "Sphere", "group": 0, "rgba": [1, 1, 1, 1], "size": [0.01, 0, 0]}],
    "bodies": [{
      "free": {"friction_loss": 0, "armature": 0},
      "link": {
        "name": "box", "local_translation": [0, 0, 0.1],
        "geoms": [{"name": "box_geom", "shape": "Box", "size": [0.1, 0.1, 0.1],
                   "inertial": {"mass": 1, "diag_inertia": [0.00667, 0.00667, 0.00667]}}],
        "sites": [{"name": "sole", "position": [0, 0, -0.1], "orientation": [0, 0, 0, 1],
                   "shape": "Box", "group": 0, "rgba": [1, 1, 1, 1], "size": [0.12, 0.12, 0.02]}]
      }
    }]
  },
  "sensors": {
    "subtree": [{"name": "com", "link": "box", "type_": "Com"}],
    "frame": [{"name": "acc", "object_type": {"Geom": "box_geom"}, "ref_frame": "World",
               "sensor_type": "FrameLinAcc"}],
    "joint": [],
    "touch": [{"name": "touch", "site": "sole"}],
    "contact": [{"name": "floor", "match_": {"GeomPair": ["ground", "box_geom"]}, "max_num": 1,
                 "report": {"found": true, "force": true, "torque": false, "dist": false,
                            "pos": false, "normal": false, "tangent": false},
                 "reduce": "NetForce"}],
    "lidar": [{"name": "lidar", "site": "eye", "cutoff": 5,
               "pattern": {"Explicit": {"beams": [[90, 0], [270, 0]]}}}]
  }
})";

TEST(SensorFiles, ASceneFileCarriesItsSensorsIntoTheSteps) {
  const fs::path dir =
      fs::temp_directory_path() / ("kv_sensor_files_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "sensed_box.json";
  std::ofstream(file, std::ios::binary) << kScene;
  auto model = kavelune::load_model_from_file(file);
  fs::remove_all(dir);
  ASSERT_TRUE(model) << model.error().text();

  AnySet world = kavelune_core::model::new_world_data(*model);
  for (int n = 0; n < 500; ++n) kavelune::step_world(*model, world);
  auto read = [&](std::string_view name) {
    const auto v = kavelune_sensors::sensor_values_by_name(*model, world, name);
    if (!v) ADD_FAILURE() << "no sensor " << name;
    return v ? std::vector<Real>(v->begin(), v->end()) : std::vector<Real>{};
  };
  const Real g = 9.81f;
  EXPECT_NEAR(read("touch").at(0), g, 0.01f * g);
  const auto acc = read("acc");
  ASSERT_EQ(acc.size(), 3u);
  EXPECT_NEAR(acc[2], g, 0.01f * g);
  const auto com = read("com");
  ASSERT_EQ(com.size(), 3u);
  EXPECT_NEAR(com[2], 0.1f, 2e-3f);
  // found, then the net force on the box: its weight, upward.
  const auto floor = read("floor");
  ASSERT_EQ(floor.size(), 4u);
  EXPECT_EQ(floor[0], 4);
  EXPECT_NEAR(floor[3], g, 0.01f * g);
  // The beam along +x meets the box's face at x = -0.1 (world points); the
  // one along -x meets nothing within its cutoff.
  const auto lidar = read("lidar");
  ASSERT_EQ(lidar.size(), 6u);
  EXPECT_NEAR(lidar[0], -0.1f, 2e-3f);
  EXPECT_NEAR(lidar[1], 0, 1e-5f);
  EXPECT_NEAR(lidar[2], 0.1f, 1e-5f);
  EXPECT_EQ(lidar[3], 0);
  EXPECT_EQ(lidar[4], 0);
  EXPECT_EQ(lidar[5], 0);
}

}  // namespace
