// Our contact step against MuJoCo's on the same scene: 1024 capsule humanoids
// lying on the ground (about ten contacts each), ours built by the contact
// fixtures, MuJoCo's from its MJCF twin (capsule_humanoid.xml: the same
// bodies, joints, masses, inertias, capsules, poses, contact softness, margin
// and friction). Both start from the same state: our humanoid falls and
// settles, its joint positions are copied into every MuJoCo world, and both
// engines add the same small joint velocities per world. Both then step a
// fixed number of steps, ours through the fork-join over worlds on the shared
// pool, MuJoCo's with the worlds split evenly over as many plain threads.
//
// Solvers: PGS (ours: the fixtures' two-direction pyramid; MuJoCo: its pyramidal
// cone), then Newton (ours and MuJoCo's on elliptic cones), 100 iterations
// and tolerance 1e-6 for both. Without --threads=N the binary runs itself with
// 1 and 16 threads. Each run prints, per solver, both engines' world steps
// per second, the ratio ours / MuJoCo's, the mean sweeps (Newton steps) per
// solve and the mean contacts per world of each (equal contact counts show
// that both batches really lie on the ground): "solver,threads,
// ours_steps_per_s,mujoco_steps_per_s,ratio,ours_sweeps,mujoco_iterations,
// ours_contacts,mujoco_contacts". The machine may be shared: take the
// figures as indications, best of two alternating runs.
#include <benchmark/benchmark.h>
#include <mujoco/mujoco.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/common/thread_sweep.h"
#include "bench/common/world_batch.h"
#include "kavelune-collision/data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/solver/islanded_solve.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

using kavelune_core::AnySet;
using kavelune_core::Real;
namespace kd = kavelune_core::data;
namespace km = kavelune_core::model;

constexpr std::size_t kWorlds = 1024;
constexpr int kSettleSteps = 2000;
constexpr int kWarmSteps = 10;
constexpr int kTimedSteps = 20;

struct Row {
  const char* solver;
  double ours = 0, mujoco = 0, ours_sweeps = 0, mujoco_iterations = 0;
  double ours_contacts = 0, mujoco_contacts = 0;
};
std::vector<Row> g_rows;
std::size_t g_threads = 1;

double twitch(std::size_t dof, std::size_t world) {
  return 0.2 * std::sin(0.7 * double(dof) + 0.37 * double(world));
}

// Our batch: the settled humanoid cloned per world with its twitch.
struct Ours {
  AnySet model;
  AnySet lying;
  std::vector<AnySet> worlds;

  explicit Ours(kavelune_core::SolverKind solver) {
    kavelune::testing::ContactSceneParams p;
    p.solver_kind = solver;
    model = kavelune::testing::contact_scene("capsule_humanoid", p);
    model.get_mut<km::ConstraintsReportModel>().enabled = true;
    lying = kavelune::testing::contact_scene_world(model, "capsule_humanoid", p);
    for (int n = 0; n < kSettleSteps; ++n) kavelune::step_world(model, lying);
  }
  void reset() {
    worlds.clear();
    for (std::size_t w = 0; w < kWorlds; ++w) {
      worlds.push_back(lying.clone());
      auto& v = worlds.back().get_mut<kd::DofKinematics>().dof_vel;
      for (std::size_t i = 6; i < v.size(); ++i) v[i] += Real(twitch(i, w));
    }
    for (int n = 0; n < kWarmSteps; ++n) bench_common::step_worlds(model, worlds);
  }
  // World steps per second over the timed steps, the mean sweeps per solve
  // and the mean contacts per world step.
  std::array<double, 3> run() {
    reset();
    double sweeps = 0, solves = 0, seconds = 0, contacts = 0;
    for (int n = 0; n < kTimedSteps; ++n) {
      const auto start = std::chrono::steady_clock::now();
      bench_common::step_worlds(model, worlds);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      for (const AnySet& world : worlds) {
        contacts += double(world.get<kavelune_collision::ContactData>().contacts.size());
        for (const auto& island :
             world.get<kavelune_core::solver::SolveConstraintsReport>().islands) {
          if (island.num_unilateral_rows == 0) continue;
          sweeps += double(island.unilateral_iterations);
          solves += 1;
        }
      }
    }
    const double steps = double(kTimedSteps) * kWorlds;
    return {steps / seconds, solves > 0 ? sweeps / solves : 0, contacts / steps};
  }
};

// MuJoCo's batch from our settled joint positions.
struct Peer {
  mjModel* m = nullptr;
  std::vector<mjData*> worlds;
  std::vector<mjtNum> qpos0;

  Peer(bool newton, const AnySet& model, const AnySet& lying) {
    char error[1000] = "";
    m = mj_loadXML(KAVEL_PEER_MJCF, nullptr, error, sizeof error);
    if (m == nullptr) {
      std::fprintf(stderr, "MJCF: %s\n", error);
      std::exit(1);
    }
    if (newton) {
      m->opt.solver = mjSOL_NEWTON;
      m->opt.cone = mjCONE_ELLIPTIC;
    }
    // Our joints in link order map onto MuJoCo's in body order: the torso's
    // translation and rotation make the free joint; quaternions go from
    // (x, y, z, w) to (w, x, y, z).
    const auto& scene = model.get<km::LowPhyScene>();
    const auto& q = lying.get<kd::DofKinematics>().dof_pos;
    for (const km::SceneJoint& j : scene.joints) {
      const std::size_t at = j.dof_pos_index;
      switch (j.kind) {
        case km::JointKind::T3:
          // Both are the torso's world position (adding the twin's initial
          // body position here once left MuJoCo's humanoids a metre above
          // the ground, stepping without contacts).
          for (int k = 0; k < 3; ++k) qpos0.push_back(q.at(at + k));
          break;
        case km::JointKind::R3:
          qpos0.push_back(q.at(at + 3));
          for (int k = 0; k < 3; ++k) qpos0.push_back(q.at(at + k));
          break;
        case km::JointKind::Hinge:
          qpos0.push_back(q.at(at));
          break;
        default:
          break;
      }
    }
    if (qpos0.size() != std::size_t(m->nq)) {
      std::fprintf(stderr, "the twin has %d positions, ours %zu\n", m->nq, qpos0.size());
      std::exit(1);
    }
    for (std::size_t w = 0; w < kWorlds; ++w) worlds.push_back(mj_makeData(m));
  }
  ~Peer() {
    for (mjData* d : worlds) mj_deleteData(d);
    mj_deleteModel(m);
  }
  void reset() {
    for (std::size_t w = 0; w < kWorlds; ++w) {
      mjData* d = worlds[w];
      mj_resetData(m, d);
      std::copy(qpos0.begin(), qpos0.end(), d->qpos);
      for (int i = 6; i < m->nv; ++i) d->qvel[i] = twitch(std::size_t(i), w);
      for (int n = 0; n < kWarmSteps; ++n) mj_step(m, d);
    }
  }
  std::array<double, 3> run(std::size_t threads) {
    reset();
    std::vector<double> iterations(threads, 0), contacts(threads, 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        const std::size_t lo = kWorlds * t / threads, hi = kWorlds * (t + 1) / threads;
        for (int n = 0; n < kTimedSteps; ++n) {
          for (std::size_t w = lo; w < hi; ++w) {
            mj_step(m, worlds[w]);
            iterations[t] += worlds[w]->solver_iter;
            contacts[t] += worlds[w]->ncon;
          }
        }
      });
    }
    for (auto& th : pool) th.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double total = 0, touching = 0;
    for (std::size_t t = 0; t < threads; ++t) total += iterations[t], touching += contacts[t];
    const double steps = double(kTimedSteps) * kWorlds;
    return {steps / seconds, total / steps, touching / steps};
  }
};

void BM_PeerHumanoid(benchmark::State& state) {
  for (auto _ : state) {
    g_rows.clear();
    for (const bool newton : {false, true}) {
      Ours ours(newton ? kavelune_core::SolverKind::Newton : kavelune_core::SolverKind::PGS);
      Peer peer(newton, ours.model, ours.lying);
      Row row{newton ? "Newton" : "PGS"};
      for (int rep = 0; rep < 2; ++rep) {
        const auto [rate, sweeps, contacts] = ours.run();
        const auto [peer_rate, peer_iterations, peer_contacts] = peer.run(g_threads);
        row.ours = std::max(row.ours, rate);
        row.mujoco = std::max(row.mujoco, peer_rate);
        row.ours_sweeps = sweeps;
        row.mujoco_iterations = peer_iterations;
        row.ours_contacts = contacts;
        row.mujoco_contacts = peer_contacts;
      }
      g_rows.push_back(row);
    }
  }
}
BENCHMARK(BM_PeerHumanoid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0)
      g_threads = std::strtoul(argv[i] + 10, nullptr, 10);
  }
  return bench_common::thread_sweep_main(argc, argv, [](std::size_t threads) {
    std::printf(
        "solver,threads,ours_steps_per_s,mujoco_steps_per_s,ratio,ours_sweeps,mujoco_iterations,"
        "ours_contacts,mujoco_contacts\n");
    for (const Row& r : g_rows) {
      std::printf("%s,%zu,%.0f,%.0f,%.2f,%.1f,%.1f,%.1f,%.1f\n", r.solver, threads, r.ours,
                  r.mujoco, r.mujoco > 0 ? r.ours / r.mujoco : 0, r.ours_sweeps,
                  r.mujoco_iterations, r.ours_contacts, r.mujoco_contacts);
    }
  });
}
