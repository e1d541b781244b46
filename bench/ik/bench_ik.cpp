// IK on 1024 worlds of arm7: reachable targets (tool poses of random
// in-limit configurations) from independent random starts, damped least
// squares (tolerance 1e-4, 100 iterations) on the shared pool, and in the
// same run Orocos KDL's ChainIkSolverPos_LMA (eps 1e-4, unit weights, 100
// iterations) on the same targets and starts, on the calling thread. KDL's
// solver knows no joint limits, ours clamps into them, so beside KDL's
// converged fraction the run counts its converged solutions inside the
// arm's limits (kdl_in_limits), the fraction comparable to ours. Without
// --threads=N the binary runs itself with 1 and with 16 threads. Each run
// prints "threads,dls_solves_per_s,dls_converged,kdl_solves_per_s,
// kdl_converged,kdl_in_limits,osc_ns,hash"; the hash of the DLS solutions is equal on
// every thread count. Target: one-thread DLS solves/s at least KDL's at no
// lower converged fraction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <random>
#include <vector>

#include "bench/common/thread_sweep.h"
#include "brevant-parallel/fork_join.h"
#include "kavelune-ik/solvers.h"
#include "kavelune-ik/testing/arm_fixture.h"
#include "kavelune-ik/testing/kdl_arm.h"
#include "kavelune-osc/osc_solver.h"

namespace {

using namespace kavelune_ik;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kWorlds = 1024;
double g_dls_rate = 0, g_dls_converged = 0, g_kdl_rate = 0, g_kdl_converged = 0,
       g_kdl_in_limits = 0, g_osc_ns = 0;
std::uint64_t g_hash = 0;

struct Problems {
  testing::ArmFixture f;
  std::vector<std::vector<Real>> starts;
  std::vector<IkTarget> targets;
  SolverFrames frames;

  Problems() : frames(solver_frames(f.ik(), f.world)) {
    std::mt19937 rng(2024);
    auto& pool = kavel_utils::object_pool_slot();
    for (std::size_t w = 0; w < kWorlds; ++w) {
      const auto goal = f.random_configuration(rng);
      starts.push_back(f.random_configuration(rng));
      const Pose tip =
          chain_forward_kinematics(f.ik(), goal, frames.base, pool).tip_pose(frames.tip);
      targets.push_back({tip.q, tip.t});
    }
  }
};

Problems& problems() {
  static Problems p;
  return p;
}

void BM_DlsOnPool(benchmark::State& state) {
  Problems& p = problems();
  const IkChain c = p.f.ik();
  DlsSolver dls;
  dls.tolerance = 1e-4f;
  dls.max_iter = 100;
  std::vector<Real> residuals(kWorlds);
  std::vector<std::vector<Real>> solutions(kWorlds, std::vector<Real>(7));
  auto run = [&] {
    brevant_parallel::for_each_part(
        brevant_parallel::shared_thread_pool(), kWorlds, [&](std::size_t b, std::size_t e) {
          auto& pool = kavel_utils::object_pool_slot();
          for (std::size_t i = b; i < e; ++i) {
            const IkSolution s = dls.solve(c, p.starts[i], p.frames, p.targets[i], pool);
            residuals[i] = s.residual;
            std::copy(s.positions->begin(), s.positions->end(), solutions[i].begin());
          }
        });
  };
  run();  // warm: per-thread pools filled
  std::size_t batches = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    run();
    ++batches;
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  g_dls_rate = double(batches * kWorlds) / secs;
  std::size_t ok = 0;
  g_hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < kWorlds; ++i) {
    ok += residuals[i] <= 1e-4f;
    for (Real x : solutions[i]) {
      std::uint32_t bits;
      std::memcpy(&bits, &x, 4);
      g_hash = (g_hash ^ bits) * 1099511628211ull;
    }
  }
  g_dls_converged = double(ok) / kWorlds;
}
BENCHMARK(BM_DlsOnPool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_KdlLma(benchmark::State& state) {
  Problems& p = problems();
  const KDL::Chain chain = testing::kdl_arm7_chain();
  Eigen::Matrix<double, 6, 1> L = Eigen::Matrix<double, 6, 1>::Ones();
  KDL::ChainIkSolverPos_LMA lma(chain, L, 1e-4, 100);
  KDL::JntArray q0(7), q(7);
  std::size_t solves = 0, ok = 0, in_limits = 0;
  const auto frames = kavelune::testing::arm7_joint_frames();
  const auto t0 = Clock::now();
  for (auto _ : state) {
    ok = 0;
    in_limits = 0;
    for (std::size_t i = 0; i < kWorlds; ++i) {
      for (int j = 0; j < 7; ++j) q0(j) = p.starts[i][j];
      const IkTarget& t = p.targets[i];
      const KDL::Frame goal(KDL::Rotation::Quaternion(t.orientation->x(), t.orientation->y(),
                                                      t.orientation->z(), t.orientation->w()),
                            KDL::Vector(t.position.x(), t.position.y(), t.position.z()));
      const bool converged = lma.CartToJnt(q0, goal, q) == KDL::SolverI::E_NOERROR;
      ok += converged;
      // The outside solver knows no joint limits; count the solutions the
      // arm could take.
      bool inside = converged;
      for (int j = 0; j < 7; ++j)
        inside = inside && q(j) >= frames[j].lower && q(j) <= frames[j].upper;
      in_limits += inside;
      ++solves;
    }
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  g_kdl_rate = double(solves) / secs;
  g_kdl_converged = double(ok) / kWorlds;
  g_kdl_in_limits = double(in_limits) / kWorlds;
}
BENCHMARK(BM_KdlLma)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_OscComputeWorld(benchmark::State& state) {
  Problems& p = problems();
  p.f.set_positions(p.starts[0]);
  kavelune::step_world(p.f.model, p.f.world);  // fills the mass matrix and bias forces
  const auto osc =
      kavelune_osc::OscSolver::create({150, 150, 150, 150, 150, 150}, 1, 10, true, true);
  const IkChain c = p.f.ik();
  const Vec3 target(0.4f, 0.1f, 0.6f), rot(0.1f, 0.2f, 0.3f);
  std::size_t n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(osc.compute_world(c, target, rot, p.starts[0], p.f.world));
    ++n;
  }
  g_osc_ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / double(n);
}
BENCHMARK(BM_OscComputeWorld)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return bench_common::thread_sweep_main(argc, argv, [](std::size_t threads) {
    std::printf(
        "threads,dls_solves_per_s,dls_converged,kdl_solves_per_s,kdl_converged,kdl_in_limits,"
        "osc_ns,hash\n"
        "%zu,%.0f,%.4f,%.0f,%.4f,%.4f,%.0f,%016llx\n",
        threads, g_dls_rate, g_dls_converged, g_kdl_rate, g_kdl_converged, g_kdl_in_limits,
        g_osc_ns, static_cast<unsigned long long>(g_hash));
  });
}
