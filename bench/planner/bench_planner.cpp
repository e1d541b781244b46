// Motion planning on arm7_wall: a joint goal across the wall and a Cartesian
// goal on its far side, each planned with 50 search seeds. Prints the median
// and 90th-percentile plan time in ms with the median phase split, and the
// state checks per second of the collision checker on random
// configurations. Without --threads=N the binary runs itself with 1 and with
// 16 threads (the per-seed IK of Cartesian goals runs on the shared pool);
// the hash of all plans is equal on every thread count. Goal: a median joint
// plan under 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/common/thread_sweep.h"
#include "kavelune-ik/testing/arm_fixture.h"
#include "motion-planner/pipeline.h"

namespace {

using namespace motion_planner;
using Clock = std::chrono::steady_clock;

const std::vector<Real> kLeft = {-0.8f, 0.9f, 0, 1.2f, 0, 0.6f, 0};
const std::vector<Real> kRight = {0.8f, 0.9f, 0, 1.2f, 0, 0.6f, 0};
constexpr int kSeeds = 50;

struct Stats {
  std::vector<double> total_ms, planning_ms, simplify_ms, checks_ms, ik_ms;
  int successes = 0;
};
Stats g_joint, g_cart;
double g_checks_per_s = 0;
std::uint64_t g_hash = 1469598103934665603ull;

void hash_path(const PlanOutcome& out) {
  if (!out.path) return;
  for (Real x : out.path->data) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, 4);
    g_hash = (g_hash ^ bits) * 1099511628211ull;
  }
}

double ms(Duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

template <class Plan>
void run_seeds(Stats& s, Plan&& plan) {
  kavelune_ik::testing::ArmFixture f(kavelune::testing::kvx_arm7_wall_json());
  MotionPlanner planner(f.model, f.chain);
  f.set_positions(kLeft);
  const SceneSnapshot snap = SceneSnapshot::from_world(f.model, f.world);
  const PlanningContext ctx = *PlanningContext::bind(f.model, f.chain, snap);
  for (int seed = 0; seed < kSeeds; ++seed) {
    MotionPlannerSettings settings;
    settings.seed = std::uint64_t(seed);
    settings.max_goal_attempts = 12;
    planner.configure(settings);
    CollisionState state(ctx);
    const PlanOutcome out = plan(planner, ctx, state);
    s.successes += out.status == PlanStatus::Success;
    s.total_ms.push_back(ms(out.timings.total));
    s.planning_ms.push_back(ms(out.timings.path_planning));
    s.simplify_ms.push_back(ms(out.timings.simplification));
    s.checks_ms.push_back(ms(out.timings.start_collision_check + out.timings.goal_collision_check +
                             out.timings.goal_collision_filter));
    s.ik_ms.push_back(ms(out.timings.ik));
    hash_path(out);
  }
}

void BM_JointGoalAcrossWall(benchmark::State& state) {
  for (auto _ : state) {
    g_joint = {};
    run_seeds(g_joint, [](const MotionPlanner& p, const PlanningContext& ctx, CollisionState& st) {
      return *p.plan_joint_goal(ctx, st, kRight);
    });
  }
}
BENCHMARK(BM_JointGoalAcrossWall)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CartesianGoalAcrossWall(benchmark::State& state) {
  CartesianGoalRequest req;
  req.position_only = true;
  req.position = kavelune_ik::Vec3(0.45f, 0.35f, 0.45f);
  req.position_tolerance = 1e-3f;
  for (auto _ : state) {
    g_cart = {};
    run_seeds(g_cart, [&](const MotionPlanner& p, const PlanningContext& ctx, CollisionState& st) {
      return *p.plan_cartesian_goal(ctx, st, req);
    });
  }
}
BENCHMARK(BM_CartesianGoalAcrossWall)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StateChecks(benchmark::State& state) {
  kavelune_ik::testing::ArmFixture f(kavelune::testing::kvx_arm7_wall_json());
  const CollisionChecker checker(f.model, f.chain);
  const SceneSnapshot snap = SceneSnapshot::from_world(f.model, f.world);
  const PlanningContext ctx = *PlanningContext::bind(f.model, f.chain, snap);
  CollisionState st(ctx);
  std::mt19937 rng(1);
  std::vector<std::vector<Real>> qs;
  for (int i = 0; i < 1000; ++i) qs.push_back(f.random_configuration(rng));
  std::size_t n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    for (const auto& q : qs) benchmark::DoNotOptimize(checker.check_state(ctx, st, q));
    n += qs.size();
  }
  g_checks_per_s = double(n) / std::chrono::duration<double>(Clock::now() - t0).count();
}
BENCHMARK(BM_StateChecks)->Unit(benchmark::kMillisecond)->MinTime(1.0);

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

void print(const char* what, const Stats& s) {
  std::printf("%s,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n", what, s.successes,
              percentile(s.total_ms, 0.5), percentile(s.total_ms, 0.9),
              percentile(s.planning_ms, 0.5), percentile(s.simplify_ms, 0.5),
              percentile(s.checks_ms, 0.5), percentile(s.ik_ms, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
  return bench_common::thread_sweep_main(argc, argv, [](std::size_t threads) {
    std::printf("threads=%zu state_checks_per_s=%.0f hash=%016llx\n", threads, g_checks_per_s,
                static_cast<unsigned long long>(g_hash));
    std::printf(
        "goal,successes,median_ms,p90_ms,median_rrt_ms,median_shortcut_ms,"
        "median_checks_ms,median_ik_ms\n");
    print("joint", g_joint);
    print("cartesian", g_cart);
  });
}
