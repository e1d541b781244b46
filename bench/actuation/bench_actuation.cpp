// Batch stepping with actuation: 1024 worlds of the 27-dof capsule humanoid
// standing on the ground plane, its 21 joint dofs each held by an implicit
// position actuator (Dampratio on the first axis of every joint, Kv on the
// other two axes of the ball joints), with two tendons (the knees coupled
// under a limit, the elbows by a spring and damper) and a weld of the head to
// the torso. Beside it the same humanoid without any of them. Each world has
// its own small control offsets. Target: the actuated step costs at most 1.5
// times the plain one ("ratio" is plain / actuated steps per second).
//
// Beside ours, MuJoCo's mj_step on the MJCF twin capsule_humanoid_actuated.xml
// (the same bodies, servos, tendons and weld; Debian's libmujoco-dev, a
// benchmark-only dependency), started from our settled joint positions with
// the same controls, its worlds split evenly over as many plain threads.
//
// Every thread count steps the same fixed number of steps from the same
// state. The pool is sized once per process, so without --threads=N the
// binary runs itself once with 1 and once with 16 threads. Each run prints
// "threads,actuated_steps_per_s,plain_steps_per_s,ratio,mujoco_steps_per_s,
// ours_vs_mujoco,hash" with a hash of the actuated worlds' positions, equal
// on every thread count. The machine may be shared: take the figures as
// indications.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/common/mujoco_batch.h"
#include "bench/common/thread_sweep.h"
#include "bench/common/world_batch.h"
#include "kavelune-actuator/builder.h"
#include "kavelune-actuator/low/model.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-equality/builder.h"
#include "kavelune-sites/builder.h"
#include "kavelune-tendon/builder.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

namespace bsd = brevant_scene_descriptor;
using kavelune_core::AnySet;
namespace kd = kavelune_core::data;

constexpr std::size_t kWorlds = 1024;
constexpr int kTimedSteps = 40;
double g_actuated = 0, g_plain = 0, g_mujoco = 0;
std::uint64_t g_hash = 0;

double control(std::size_t i, std::size_t world) {
  return 0.1 * std::sin(0.7 * double(i) + 0.37 * double(world));
}

bsd::Actuator servo(const std::string& joint, int axis, bool ratio) {
  bsd::Actuator a;
  a.name = joint + "_" + std::to_string(axis);
  a.actuator_type.value = bsd::ActuatorType::Position{
      {200, ratio ? 1.0f : 20.0f, ratio ? bsd::DampingType::Dampratio : bsd::DampingType::Kv, 0}};
  a.target.value = bsd::ActuatorTarget::Joint{joint};
  a.forcerange = bsd::Range{-300, 300};
  a.gear = {0, 0, 0, 0, 0, 0};
  a.gear[static_cast<std::size_t>(axis)] = 1;
  return a;
}

// Names every joint after its link and gives it its actuators.
void actuate(bsd::Link& l, bsd::World& w) {
  for (bsd::Joint& j : l.joints) {
    j.name = *l.name;
    const int axes = j.type_ == bsd::JointType::Ball ? 3 : 1;
    for (int k = 0; k < axes; ++k) w.actuators.push_back(servo(*l.name, k, k == 0));
  }
  for (bsd::Link& c : l.children) actuate(c, w);
}

void edit(bsd::World& w) {
  for (bsd::Body& b : w.hierarchy.bodies) actuate(b.link, w);
  bsd::JointTendon knees;
  knees.name = "knees";
  knees.joints = {{"knee_l", 1}, {"knee_r", -1}};
  knees.limit = bsd::Range{-0.5f, 0.5f};
  knees.limit_force.spring = {1e4f, 200};
  knees.limit_force.impedance = {0.95f, 0.95f, 0.001f, 0.5f, 2};
  w.tendon_set.joint_tendons.push_back(knees);
  bsd::JointTendon elbows;
  elbows.name = "elbows";
  elbows.joints = {{"elbow_l", 1}, {"elbow_r", 1}};
  elbows.spring = bsd::StiffnessDamping{10, 1};
  elbows.spring_length.value = bsd::SpringLengthType::Fixed{0};
  w.tendon_set.joint_tendons.push_back(elbows);
  bsd::EqualityWeld weld;
  weld.active = true;
  weld.spring.spring = {1e4f, 200};
  weld.spring.impedance = {0.95f, 0.95f, 0.001f, 0.5f, 2};
  weld.weld_type.value =
      bsd::WeldConstraintType::LinkAnchor{"neck", "torso", {{0, 0, 0.3f}}, {}, 1.0f};
  w.equality_constraint_set.welds.push_back(weld);
}

std::expected<void, kavelune_hl::CompileError> more(kavelune_hl::CompileContext& ctx) {
  if (auto r = kavelune_sites::CompileSites{}.build(ctx); !r) return r;
  if (auto r = kavelune_tendon::TendonModelBuilder{}.build(ctx); !r) return r;
  if (auto r = kavelune_actuator::ActuatorModelBuilder{}.build(ctx); !r) return r;
  return kavelune_equality::EqualityConstraintsBuilder{}.build(ctx);
}

struct Batch {
  AnySet model;
  AnySet base;
  std::vector<AnySet> worlds;

  explicit Batch(bool actuated) {
    kavelune::testing::ContactSceneParams params;
    model = actuated ? kavelune::testing::contact_scene_with("capsule_humanoid", params, edit, more)
                     : kavelune::testing::contact_scene("capsule_humanoid", params);
    base = kavelune::testing::contact_scene_world(model, "capsule_humanoid", params);
    for (int n = 0; n < 200; ++n) kavelune::step_world(model, base);
    worlds.reserve(kWorlds);
    for (std::size_t w = 0; w < kWorlds; ++w) {
      worlds.push_back(base.clone());
      if (!actuated) continue;
      auto& ctrls = worlds.back().get_mut<kavelune_actuator::ActuatorData>().ctrls;
      for (std::size_t i = 0; i < ctrls.size(); ++i) {
        ctrls[i] = static_cast<float>(control(i, w));
      }
    }
  }
  double rate() {
    for (int n = 0; n < 5; ++n) bench_common::step_worlds(model, worlds);  // warm
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kTimedSteps; ++n) bench_common::step_worlds(model, worlds);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(kTimedSteps) * kWorlds / s;
  }
};

void BM_StepActuatedHumanoids(benchmark::State& state) {
  for (auto _ : state) {
    Batch actuated(true);
    g_actuated = actuated.rate();
    g_hash = bench_common::position_hash(actuated.worlds);
    Batch plain(false);
    g_plain = plain.rate();

    bench_common::MujocoBatch peer(KAVEL_ACTUATED_MJCF, kWorlds);
    peer.reset(bench_common::mujoco_qpos(peer.m, actuated.model, actuated.base));
    for (std::size_t w = 0; w < kWorlds; ++w) {
      for (int i = 0; i < peer.m->nu; ++i) peer.worlds[w]->ctrl[i] = control(std::size_t(i), w);
    }
    const auto step = [](const mjModel* m, mjData* d) { mj_step(m, d); };
    peer.time(bench_common::sweep_threads(), 5, step);  // warm
    g_mujoco =
        double(kTimedSteps) * kWorlds / peer.time(bench_common::sweep_threads(), kTimedSteps, step);
  }
  state.counters["actuated steps/s"] = g_actuated;
  state.counters["plain steps/s"] = g_plain;
  state.counters["mujoco steps/s"] = g_mujoco;
}
BENCHMARK(BM_StepActuatedHumanoids)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return bench_common::thread_sweep_main(argc, argv, [](std::size_t threads) {
    std::printf(
        "threads,actuated_steps_per_s,plain_steps_per_s,ratio,mujoco_steps_per_s,ours_vs_mujoco,"
        "hash\n%zu,%.0f,%.0f,%.2f,%.0f,%.2f,%016llx\n",
        threads, g_actuated, g_plain, g_actuated > 0 ? g_plain / g_actuated : 0, g_mujoco,
        g_mujoco > 0 ? g_actuated / g_mujoco : 0, static_cast<unsigned long long>(g_hash));
  });
}
