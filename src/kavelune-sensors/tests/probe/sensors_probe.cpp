// Steps 8 worlds of the every-sensor box scene on a shared pool of the thread
// count given as the argument (the worlds in parts, each step's lidar chunks
// on the pool as well) and prints the bit patterns of every world's sensor
// values, one hex word per line. The pool can be sized once per process, so
// the determinism test compares runs of this probe.
#include <cstdio>
#include <vector>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-sensors/model.h"
#include "kavelune-sensors/tests/all_sensors_scene.h"
#include "kavelune/testing/probe.h"

int main(int argc, char** argv) {
  using kavelune_core::Real;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <threads>\n", argv[0]);
    return 2;
  }
  if (!kavelune::testing::init_probe_pool(argv[1])) return 3;
  const auto model = kavelune_sensors::testing::all_sensors_box_model();
  std::vector<kavelune_core::AnySet> worlds;
  for (int i = 0; i < 8; ++i) {
    worlds.push_back(kavelune::testing::contact_scene_world(model, "box_on_plane"));
    // Each world its own drift, so the lidars see different scenes.
    auto& v = worlds.back().get_mut<kavelune_core::data::DofKinematics>().dof_vel;
    v[0] = Real(0.05) * Real(i);
    v[5] = Real(0.1) * Real(i);
  }
  kavelune::testing::step_worlds(model, worlds, 60);
  for (const auto& w : worlds) {
    kavelune::testing::print_bits(w.get<kavelune_sensors::SensorData>().values);
  }
  return 0;
}
