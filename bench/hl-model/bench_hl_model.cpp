// The high-level model's per-call readers: apparent link transforms of the
// 27-dof capsule humanoid from a dof-position array, and the tip Jacobian of
// a 7-dof arm from a world's data. Both run warm (nothing allocated).

#include <benchmark/benchmark.h>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/model/chain.h"
#include "kavelune-hl/pipeline/link_transforms.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

namespace {

using kavelune_core::AnySet;
namespace kd = kavelune_core::data;

void ApparentLinkTransformsHumanoid(benchmark::State& state) {
  const AnySet model = kavelune::testing::contact_scene("capsule_humanoid");
  const AnySet world = kavelune::testing::contact_scene_world(model, "capsule_humanoid");
  const std::vector<kavelune_core::Real> q = world.get<kd::DofKinematics>().dof_pos;
  kavel_utils::WorkspacePool pool;
  for (auto _ : state) {
    auto t = kavelune_hl::apparent_link_transforms(model, q, pool);
    benchmark::DoNotOptimize(t->data());
  }
  state.counters["links"] = double(model.get<kavelune_hl::ApparentModel>().links.size());
}
BENCHMARK(ApparentLinkTransformsHumanoid);

void ChainTipJacobian7Dof(benchmark::State& state) {
  auto model = kavelune_hl::testing::compile_link_tree(kavelune_hl::testing::seven_dof_arm());
  AnySet world = kavelune_core::model::new_world_data(*model);
  auto& q = world.get_mut<kd::DofKinematics>().dof_pos;
  for (std::size_t i = 0; i < q.size(); ++i) q[i] = 0.1f * float(i + 1);
  kavelune::forward_world(*model, world);
  const auto chain = kavelune_hl::Chain::create(*model, "l6", "l0");
  kavelune_hl::Jacobian J;
  for (auto _ : state) {
    chain->tip_jacobian(*model, world, J);
    benchmark::DoNotOptimize(J.data.data());
  }
}
BENCHMARK(ChainTipJacobian7Dof);

}  // namespace

BENCHMARK_MAIN();
