// Steps 8 worlds of the every-sensor box scene on a shared pool of the thread
// count given as the argument (the worlds in parts, each step's lidar chunks
// on the pool as well) and prints the bit patterns of every world's sensor
// values, one hex word per line. The pool can be sized once per process, so
// the determinism test compares runs of this probe.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "brevant-parallel/fork_join.h"
#include "brevant-parallel/thread_pool.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-sensors/model.h"
#include "kavelune-sensors/tests/all_sensors_scene.h"
#include "kavelune/step/world_step.h"

int main(int argc, char** argv) {
  using kavelune_core::Real;
  using Bits = std::conditional_t<sizeof(Real) == 8, std::uint64_t, std::uint32_t>;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <threads>\n", argv[0]);
    return 2;
  }
  brevant_parallel::ThreadPoolConfig config;
  config.num_threads = std::strtoul(argv[1], nullptr, 10);
  if (!brevant_parallel::init_shared_thread_pool(config)) return 3;
  const auto model = kavelune_sensors::testing::all_sensors_box_model();
  std::vector<kavelune_core::AnySet> worlds;
  for (int i = 0; i < 8; ++i) {
    worlds.push_back(kavelune::testing::contact_scene_world(model, "box_on_plane"));
    // Each world its own drift, so the lidars see different scenes.
    auto& v = worlds.back().get_mut<kavelune_core::data::DofKinematics>().dof_vel;
    v[0] = Real(0.05) * Real(i);
    v[5] = Real(0.1) * Real(i);
  }
  for (int n = 0; n < 60; ++n) {
    brevant_parallel::for_each_part(brevant_parallel::shared_thread_pool(), worlds.size(),
                                    [&](std::size_t b, std::size_t e) {
                                      for (std::size_t i = b; i < e; ++i) {
                                        kavelune::step_world(model, worlds[i]);
                                      }
                                    });
  }
  for (const auto& w : worlds) {
    for (Real v : w.get<kavelune_sensors::SensorData>().values) {
      Bits bits;
      std::memcpy(&bits, &v, sizeof bits);
      std::printf("%0*llx\n", int(2 * sizeof bits), static_cast<unsigned long long>(bits));
    }
  }
  return 0;
}
