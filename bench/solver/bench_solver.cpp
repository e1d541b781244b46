// Batch stepping: 1024 worlds of a 27-dof hinge chain without contacts,
// stepped on the shared pool through the fork-join over worlds. The pool is
// sized once per process, so without --threads=N the binary runs itself
// once with 1 and once with 16 threads. Each run prints the step rate and a
// hash of the positions after the ten warm-up steps ("threads,steps_per_s,
// hash"), equal on every thread count, so a wrong result cannot pass as a
// fast one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/common/thread_sweep.h"
#include "bench/common/world_batch.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

namespace {

using namespace kavelune_core;

constexpr std::size_t kWorlds = 1024;
double g_rate = 0;
std::uint64_t g_hash = 0;

struct Batch {
  AnySet model;
  std::vector<AnySet> worlds;

  Batch() {
    const int length[] = {27};
    model = kavelune::testing::make_step_model(kavelune::testing::hinge_chains(length, 0));
    worlds.reserve(kWorlds);
    for (std::size_t w = 0; w < kWorlds; ++w) {
      worlds.push_back(model::new_world_data(model));
      // Every world starts elsewhere on the same curve.
      auto& q = worlds.back().get_mut<data::DofKinematics>().dof_pos;
      for (std::size_t i = 0; i < q.size(); ++i) q[i] = Real(0.4 * std::sin(0.3 * i + 0.01 * w));
    }
  }

  void step_all() { bench_common::step_worlds(model, worlds); }
};

void BM_StepChainWorlds(benchmark::State& state) {
  Batch batch;
  for (int n = 0; n < 10; ++n) batch.step_all();  // warm: scratch and pools filled
  // After a fixed step count, so runs on any thread count must agree.
  g_hash = bench_common::position_hash(batch.worlds);
  g_rate = bench_common::time_world_steps(state, kWorlds, [&] { batch.step_all(); });
}
BENCHMARK(BM_StepChainWorlds)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return bench_common::thread_sweep_main(argc, argv, [](std::size_t threads) {
    std::printf("threads,steps_per_s,hash\n%zu,%.0f,%016llx\n", threads, g_rate,
                static_cast<unsigned long long>(g_hash));
  });
}
