// Batch stepping: 1024 worlds of a 27-dof hinge chain without contacts,
// stepped on the shared pool through the fork-join over worlds. The pool is
// sized once per process, so without --threads=N the binary runs itself
// once with 1 and once with 16 threads. Each run prints the step rate and a
// hash of the positions after the ten warm-up steps ("threads,steps_per_s,
// hash"), equal on every thread count, so a wrong result cannot pass as a
// fast one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "brevant-parallel/fork_join.h"
#include "brevant-parallel/thread_pool.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

namespace {

using namespace kavelune_core;

constexpr std::size_t kWorlds = 1024;
std::size_t g_threads = 0;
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

  void step_all() {
    brevant_parallel::for_each_part(brevant_parallel::shared_thread_pool(), worlds.size(),
                                    [&](std::size_t begin, std::size_t end) {
                                      for (std::size_t w = begin; w < end; ++w) {
                                        kavelune::step_world(model, worlds[w]);
                                      }
                                    });
  }

  std::uint64_t hash() const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const AnySet& world : worlds) {
      for (Real q : world.get<data::DofKinematics>().dof_pos) {
        std::uint32_t bits;
        std::memcpy(&bits, &q, sizeof bits);
        h = (h ^ bits) * 0x100000001b3ull;
      }
    }
    return h;
  }
};

void BM_StepChainWorlds(benchmark::State& state) {
  Batch batch;
  for (int n = 0; n < 10; ++n) batch.step_all();  // warm: scratch and pools filled
  // After a fixed step count, so runs on any thread count must agree.
  g_hash = batch.hash();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) batch.step_all();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["steps/s"] =
      benchmark::Counter(double(state.iterations()) * kWorlds, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * kWorlds);
  g_rate = double(state.iterations()) * kWorlds / elapsed.count();
}
BENCHMARK(BM_StepChainWorlds)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Runs this binary again for each thread count; fails when a run fails.
int sweep(const char* self, int argc, char** argv) {
  int status = 0;
  for (int threads : {1, 16}) {
    std::string cmd = std::string(self) + " --threads=" + std::to_string(threads);
    for (int i = 1; i < argc; ++i) cmd += std::string(" '") + argv[i] + "'";
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      g_threads = std::strtoul(argv[i] + 10, nullptr, 10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (g_threads == 0) {
    // The shell that std::system starts must be given this binary's path.
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 1;
    self[len] = '\0';
    return sweep(self, argc, argv);
  }

  brevant_parallel::ThreadPoolConfig config;
  config.num_threads = g_threads;
  if (!brevant_parallel::init_shared_thread_pool(config)) {
    std::fprintf(stderr, "could not size the shared pool to %zu threads\n", g_threads);
    return 1;
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("threads,steps_per_s,hash\n%zu,%.0f,%016llx\n", g_threads, g_rate,
              static_cast<unsigned long long>(g_hash));
  return 0;
}
