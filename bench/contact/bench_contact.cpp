// Batch stepping with contacts: 1024 worlds of the 27-dof capsule humanoid
// lying on the ground plane (about ten contacts each), stepped on the shared
// pool through the fork-join over worlds. One world is let fall and settle
// first; every world starts from that state with its own small joint
// velocities, so the timed steps run the whole contact pipeline (detection,
// row data, rows, solve, forces) from a representative state.
//
// Every thread count steps the same fixed number of steps from the same
// state, so the solves it times are the same ones (a time-boxed run would let
// more threads reach calmer states that need fewer sweeps). The pool is sized
// once per process, so without --threads=N the binary runs itself once with
// 1 and once with 16 threads. Each run prints the step rate, the time of one
// world's step, the mean contact count, the mean sweeps (or Newton steps) per
// island solve and a hash of the positions after the timed steps
// ("threads,steps_per_s,us_per_step,us_per_step_per_thread,contacts,sweeps,
// hash"), equal on every thread count, so a wrong result cannot pass as a
// fast one. KAVELUNE_BENCH_SOLVER=newton times the Newton solver instead of
// projected Gauss-Seidel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/common/thread_sweep.h"
#include "bench/common/world_batch.h"
#include "kavelune-collision/data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/solver/islanded_solve.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

using kavelune_core::AnySet;
using kavelune_core::Real;
namespace kd = kavelune_core::data;

constexpr std::size_t kWorlds = 1024;
constexpr int kSettleSteps = 2000;  // the unactuated humanoid folds up and lies down
constexpr int kTimedSteps = 40;
double g_rate = 0;
double g_contacts = 0;
double g_sweeps = 0;
std::uint64_t g_hash = 0;

kavelune_core::SolverKind solver_kind() {
  const char* s = std::getenv("KAVELUNE_BENCH_SOLVER");
  return s != nullptr && std::strcmp(s, "newton") == 0 ? kavelune_core::SolverKind::Newton
                                                       : kavelune_core::SolverKind::PGS;
}

struct Batch {
  kavelune::testing::ContactSceneParams params;
  AnySet model;
  std::vector<AnySet> worlds;

  Batch() {
    params.solver_kind = solver_kind();
    model = kavelune::testing::contact_scene("capsule_humanoid", params);
    model.get_mut<kavelune_core::model::ConstraintsReportModel>().enabled = true;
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

  void step_all() { bench_common::step_worlds(model, worlds); }

  double mean_contacts() const {
    std::size_t n = 0;
    for (const AnySet& world : worlds)
      n += world.get<kavelune_collision::ContactData>().contacts.size();
    return double(n) / double(worlds.size());
  }

  // Adds the sweeps of every island solve of the last step to `sweeps` and
  // their count to `solves`.
  void count_sweeps(double& sweeps, double& solves) const {
    for (const AnySet& world : worlds) {
      const auto& r = world.get<kavelune_core::solver::SolveConstraintsReport>();
      for (const auto& island : r.islands) {
        if (island.num_unilateral_rows == 0) continue;
        sweeps += double(island.unilateral_iterations);
        solves += 1;
      }
    }
  }
};

void BM_StepHumanoidWorlds(benchmark::State& state) {
  Batch batch;
  for (int n = 0; n < 10; ++n) batch.step_all();  // warm: scratch and pools filled
  for (auto _ : state) {
    double sweeps = 0, solves = 0, seconds = 0;
    for (int n = 0; n < kTimedSteps; ++n) {
      const auto start = std::chrono::steady_clock::now();
      batch.step_all();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      batch.count_sweeps(sweeps, solves);
    }
    g_rate = double(kTimedSteps) * kWorlds / seconds;
    g_sweeps = solves > 0 ? sweeps / solves : 0;
  }
  g_hash = bench_common::position_hash(batch.worlds);
  g_contacts = batch.mean_contacts();
  state.counters["steps/s"] = g_rate;
  state.counters["contacts"] = g_contacts;
  state.counters["sweeps"] = g_sweeps;
}
BENCHMARK(BM_StepHumanoidWorlds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return bench_common::thread_sweep_main(argc, argv, [](std::size_t threads) {
    // Per-step time of one world: the pool's wall time per world step, and
    // the same times the thread count (one thread's time for one world).
    const double us = g_rate > 0 ? 1e6 / g_rate : 0;
    std::printf(
        "threads,steps_per_s,us_per_step,us_per_step_per_thread,contacts,sweeps,hash\n"
        "%zu,%.0f,%.2f,%.2f,%.1f,%.1f,%016llx\n",
        threads, g_rate, us, us * double(threads), g_contacts, g_sweeps,
        static_cast<unsigned long long>(g_hash));
  });
}
