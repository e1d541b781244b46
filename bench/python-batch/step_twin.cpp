// The C++ twin of the Python batch-step benchmark: loads a kvx file through
// the same load and compile road as `kavelune._load_model_from_mjcf_urdf_file`,
// steps 1024 worlds `steps` times with bench_common::step_worlds on a pool of
// `threads` threads, and prints microseconds per batch step and the position
// hash, so the Python figures have a floor to be compared with.
//
//   bench_python_batch_twin write <dir>               writes the scene files
//   bench_python_batch_twin <file> <threads> <worlds> <steps>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/world_batch.h"
#include "brevant-parallel/thread_pool.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune/compile/compile_model.h"
#include "kavelune/load/load_scene.h"
#include "kavelune/testing/kvx_scenes.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "write") {
    kavelune::testing::write_scene_file(argv[2], "humanoid.kvx.json",
                                        kavelune::testing::kvx_humanoid_json());
    kavelune::testing::write_scene_file(argv[2], "pendulum.kvx.json",
                                        kavelune::testing::kvx_pendulum_json());
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <file> <threads> <worlds> <steps> | write <dir>\n", argv[0]);
    return 2;
  }
  brevant_parallel::ThreadPoolConfig config;
  config.num_threads = std::strtoull(argv[2], nullptr, 10);
  if (!brevant_parallel::init_shared_thread_pool(config)) return 1;
  auto world = kavelune::load_world_from_file(argv[1]);
  if (!world) return 1;
  auto model = kavelune::compile_model(*world);
  if (!model) return 1;
  const std::size_t n = std::strtoull(argv[3], nullptr, 10);
  const std::size_t steps = std::strtoull(argv[4], nullptr, 10);
  std::vector<kavelune_core::AnySet> worlds;
  for (std::size_t i = 0; i < n; ++i)
    worlds.push_back(kavelune_core::model::new_world_data(*model));
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t s = 0; s < steps; ++s) bench_common::step_worlds(*model, worlds);
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f %llu\n", took.count() / double(steps),
              static_cast<unsigned long long>(bench_common::position_hash(worlds)));
  return 0;
}
