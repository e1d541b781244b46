// A warmed-up forward-kinematics + inertia + bias pass must allocate
// nothing: this binary replaces the global operator new to count.
#include <gtest/gtest.h>

#include "kavel-utils/testing/counting_allocator.h"
#include "kavelune-core/constraint/constraint_data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/constraint_stages.h"
#include "kavelune-core/pipeline/forward.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-core/stage_graph.h"
#include "kavelune-core/testing/fixtures.h"

KAVEL_COUNTING_ALLOCATOR;

using kavel_utils::testing::g_allocations;
using kavel_utils::testing::g_counting;

using namespace kavelune_core;

namespace {

// Forward kinematics, world dof axes, and the inertia matrix with bias forces.
void add_forward_stages(StageGraph& graph) {
  graph.add_stage<pipeline::ForwardKinematic>();
  graph.add_stage<pipeline::ComputeDofWorldAxes>({stage_key<pipeline::ForwardKinematic>()});
  graph.add_stage<pipeline::ComputeInertiaMatrixBiasForce>(
      {stage_key<pipeline::ForwardKinematic>()});
}

}  // namespace

TEST(SteadyState, ForwardInertiaAndBiasAllocateNothing) {
  AnySet model = kavelune_core::testing::make_model_set("humanoid");
  AnySet world = model::new_world_data(model);
  AnySet workspace;
  StageGraph graph;
  add_forward_stages(graph);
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

// The constraint-building stages on a chain with violated limits, friction
// loss and joint damping: rows, damping rows and island data are rebuilt every
// step into storage that keeps its capacity.
TEST(SteadyState, ConstraintBuildAllocatesNothing) {
  namespace fx = kavelune_core::testing;
  model::SceneBuilder b;
  model::Index parent = 0;
  for (int i = 0; i < 6; ++i) {
    model::LinkDesc d = fx::hinge_link(parent, Vec3::UnitY(), Vec3(0.5, 0, 0),
                                       fx::box_inertia(1, Vec3(0.1, 0.1, 0.1)));
    d.limit_force = model::ForceDesc{model::ForceType::Hard, {0, 0.2f}};
    d.lower = -0.1f;
    d.upper = 0.1f;
    d.frictionloss = 0.5f;
    d.damping = 1;
    parent = b.add_link(d);
  }
  fx::add_free_body(b, Vec3(3, 0, 0), fx::box_inertia(1, Vec3(0.1, 0.1, 0.1)));
  b.build_articulations();
  b.build_dof_link_map();
  AnySet model = fx::make_model_set(b.finish());
  AnySet world = model::new_world_data(model);
  AnySet workspace;
  StageGraph graph;
  add_forward_stages(graph);
  pipeline::add_constraint_build_stages(graph);
  graph.recompile();
  RunContext ctx{model, world, workspace};
  auto& dofs = world.get_mut<data::DofKinematics>();
  for (int i = 0; i < 6; ++i) dofs.dof_pos[i] = Real(-0.2);
  for (auto& v : dofs.dof_vel) v = Real(-0.5);
  graph.run(ctx);  // warm-up

  g_allocations = 0;
  g_counting = true;
  for (int step = 0; step < 50; ++step) {
    dofs.dof_pos[step % 6] = step % 2 ? Real(-0.2) : Real(0);  // rows come and go
    graph.run(ctx);
  }
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  // Six friction rows and the limits of hinges 1, 3 and 5 after the last step.
  EXPECT_EQ(workspace.get<ConstraintData>().unilateral.row_count(), 6u + 3u);
}

// Each form of new is counted once and each matching delete frees it (under
// AddressSanitizer a form left to the runtime aborts with a mismatch).
TEST(CountingAllocator, CountsEveryFormOfNew) {
  struct alignas(64) Wide {
    char bytes[64];
  };
  g_allocations = 0;
  g_counting = true;
  delete new int(1);
  delete[] new int[3];
  delete new (std::nothrow) int(2);
  delete[] new (std::nothrow) int[3];
  Wide* w = new Wide;
  const bool aligned = reinterpret_cast<std::uintptr_t>(w) % 64 == 0;
  delete w;
  delete[] new Wide[2];
  delete new (std::nothrow) Wide;
  delete[] new (std::nothrow) Wide[2];
  g_counting = false;
  EXPECT_TRUE(aligned);
  EXPECT_EQ(g_allocations.load(), 8);
}
