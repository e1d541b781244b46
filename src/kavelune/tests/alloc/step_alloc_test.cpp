// A warmed-up step (forward pass, inertia, forces, islands, rows, solve,
// integration) must allocate nothing: this binary replaces the global
// operator new to count.
#include <gtest/gtest.h>

#include "kavel-utils/testing/counting_allocator.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

KAVEL_COUNTING_ALLOCATOR;

using kavel_utils::testing::g_allocations;
using kavel_utils::testing::g_counting;

using namespace kavelune_core;

TEST(SteadyState, StepOfAChainWithFrictionRowsAllocatesNothing) {
  const int length[] = {27};
  AnySet model =
      kavelune::testing::make_step_model(kavelune::testing::hinge_chains(length, Real(0.001)));
  AnySet world = model::new_world_data(model);
  kavelune::testing::bend_chains(model, world);
  g_counting = true;
  for (int n = 0; n < 3; ++n) kavelune::step_world(model, world);  // warm-up
  g_counting = false;
  ASSERT_GT(g_allocations.load(), 0);  // the counter does see allocations

  g_allocations = 0;
  g_counting = true;
  for (int n = 0; n < 100; ++n) kavelune::step_world(model, world);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_NE(world.get<data::DofKinematics>().dof_vel[26], Real(0));
}
