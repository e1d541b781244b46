// Forward kinematics + joint-space inertia + bias forces of the humanoid-like
// tree (13 links, 27 dofs), from a moving, warmed-up state. Prints ns per
// pass and a checksum of the result so a wrong result cannot pass as fast.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/stage_graph.h"
#include "kavelune-core/testing/fixtures.h"

using namespace kavelune_core;

static void BM_ForwardInertiaBias(benchmark::State& state) {
  AnySet model =
      kavelune_core::testing::make_model_set(state.range(0) == 0 ? "humanoid" : "chain8");
  AnySet world = model::new_world_data(model);
  AnySet workspace;
  StageGraph graph;
  graph.add_stage<pipeline::ForwardKinematic>();
  graph.add_stage<pipeline::ComputeInertiaMatrixBiasForce>(
      {stage_key<pipeline::ForwardKinematic>()});
  graph.recompile();
  auto& dofs = world.get_mut<data::DofKinematics>();
  for (std::size_t i = 0; i < dofs.dof_vel.size(); ++i) dofs.dof_vel[i] = Real(0.05) * i;
  for (std::size_t i = 0; i < dofs.dof_pos.size(); ++i) {
    if (dofs.dof_pos[i] == 0) dofs.dof_pos[i] = Real(0.01) * i;  // keep w of quaternions
  }
  RunContext ctx{model, world, workspace};
  graph.run(ctx);
  for (auto _ : state) {
    graph.run(ctx);
    benchmark::ClobberMemory();
  }
  const auto& out = world.get<pipeline::InertiaMatrixBiasForce>();
  double checksum = 0;
  for (Real v : out.mass_matrix) checksum += v;
  for (Real v : out.bias_forces) checksum += std::abs(v);
  state.counters["checksum"] = checksum;
  state.SetLabel(state.range(0) == 0 ? "humanoid 13 links 27 dofs" : "chain8");
}
BENCHMARK(BM_ForwardInertiaBias)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
