// Batch stepping with contacts: 1024 worlds of the 27-dof capsule humanoid
// lying on the ground plane (about ten contacts each), stepped on the shared
// pool through the fork-join over worlds. One world is let fall and settle
// first; every world starts from that state with its own small joint
// velocities, so the timed steps run the whole contact pipeline (detection,
// row data, rows, solve, forces) from a representative state.
//
// The pool is sized once per process, so without --threads=N the binary runs
// itself once with 1 and once with 16 threads. Each run prints the step rate,
// the time of one world's step, the mean contact count and a hash of the
// positions after the ten warm-up steps ("threads,steps_per_s,us_per_step,
// contacts,hash"), equal on every thread count, so a wrong result cannot pass
// as a fast one.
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
#include "kavelune-collision/data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

using kavelune_core::AnySet;
using kavelune_core::Real;
namespace kd = kavelune_core::data;

constexpr std::size_t kWorlds = 1024;
constexpr int kSettleSteps = 2000;  // the unactuated humanoid folds up and lies down
std::size_t g_threads = 0;
double g_rate = 0;
double g_contacts = 0;
std::uint64_t g_hash = 0;

struct Batch {
  kavelune::testing::ContactSceneParams params;
  AnySet model;
  std::vector<AnySet> worlds;

  Batch() {
    model = kavelune::testing::contact_scene("capsule_humanoid", params);
    AnySet lying = kavelune::testing::contact_scene_world(model, "capsule_humanoid", params);
    for (int n = 0; n < kSettleSteps; ++n) kavelune::step_world(model, lying);
    worlds.reserve(kWorlds);
    for (std::size_t w = 0; w < kWorlds; ++w) {
      worlds.push_back(lying.clone());
      // Control noise: each world twitches its joints its own way.
      auto& v = worlds.back().get_mut<kd::DofKinematics>().dof_vel;
      for (std::size_t i = 6; i < v.size(); ++i) v[i] += Real(0.2 * std::sin(0.7 * i + 0.37 * w));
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

  double mean_contacts() const {
    std::size_t n = 0;
    for (const AnySet& world : worlds)
      n += world.get<kavelune_collision::ContactData>().contacts.size();
    return double(n) / double(worlds.size());
  }

  std::uint64_t hash() const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const AnySet& world : worlds) {
      for (Real q : world.get<kd::DofKinematics>().dof_pos) {
        std::uint32_t bits;
        std::memcpy(&bits, &q, sizeof bits);
        h = (h ^ bits) * 0x100000001b3ull;
      }
    }
    return h;
  }
};

void BM_StepHumanoidWorlds(benchmark::State& state) {
  Batch batch;
  for (int n = 0; n < 10; ++n) batch.step_all();  // warm: scratch and pools filled
  // After a fixed step count, so runs on any thread count must agree.
  g_hash = batch.hash();
  g_contacts = batch.mean_contacts();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) batch.step_all();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["steps/s"] =
      benchmark::Counter(double(state.iterations()) * kWorlds, benchmark::Counter::kIsRate);
  state.counters["contacts"] = g_contacts;
  state.SetItemsProcessed(state.iterations() * kWorlds);
  g_rate = double(state.iterations()) * kWorlds / elapsed.count();
}
BENCHMARK(BM_StepHumanoidWorlds)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
  // Per-step time of one world: the pool's wall time per world step, and
  // the same times the thread count (one thread's time for one world).
  const double us = g_rate > 0 ? 1e6 / g_rate : 0;
  std::printf(
      "threads,steps_per_s,us_per_step,us_per_step_per_thread,contacts,hash\n"
      "%zu,%.0f,%.2f,%.2f,%.1f,%016llx\n",
      g_threads, g_rate, us, us * double(g_threads), g_contacts,
      static_cast<unsigned long long>(g_hash));
  return 0;
}
