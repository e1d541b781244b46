// A warmed-up forward-kinematics + inertia + bias pass must allocate
// nothing: this binary replaces the global operator new to count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/stage_graph.h"
#include "kavelune-core/testing/fixtures.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

using namespace kavelune_core;

TEST(SteadyState, ForwardInertiaAndBiasAllocateNothing) {
  AnySet model = kavelune_core::testing::make_model_set("humanoid");
  AnySet world = model::new_world_data(model);
  AnySet workspace;
  StageGraph graph;
  graph.add_stage<pipeline::ForwardKinematic>();
  graph.add_stage<pipeline::ComputeDofWorldAxes>({stage_key<pipeline::ForwardKinematic>()});
  graph.add_stage<pipeline::ComputeInertiaMatrixBiasForce>(
      {stage_key<pipeline::ForwardKinematic>()});
  graph.recompile();
  RunContext ctx{model, world, workspace};
  auto& dofs = world.get_mut<data::DofKinematics>();
  for (std::size_t i = 0; i < dofs.dof_vel.size(); ++i) dofs.dof_vel[i] = Real(0.1) * i;
  g_counting = true;
  graph.run(ctx);  // warm-up: lazily created components and pooled scratch
  g_counting = false;
  ASSERT_GT(g_allocations.load(), 0);  // the counter does see allocations

  g_allocations = 0;
  g_counting = true;
  for (int step = 0; step < 100; ++step) {
    dofs.dof_pos[7 + step % 20] += Real(0.001);
    graph.run(ctx);
  }
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(world.get<pipeline::InertiaMatrixBiasForce>().bias_forces.size(), 27u);
}
