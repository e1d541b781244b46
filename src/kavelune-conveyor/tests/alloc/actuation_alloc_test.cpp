// Once warm, a step with actuators, activation, tendons, equalities,
// conveyors and adhesion allocates nothing.
#include <gtest/gtest.h>

#include "kavel-utils/testing/counting_allocator.h"
#include "kavelune-conveyor/testing/actuation_scene.h"
#include "kavelune/step/world_step.h"

KAVEL_COUNTING_ALLOCATOR;

using kavel_utils::testing::g_allocations;
using kavel_utils::testing::g_counting;

TEST(SteadyState, ActuationStepAllocatesNothing) {
  const auto model = kavelune_conveyor::testing::actuation_model();
  auto world = kavelune_conveyor::testing::actuation_world_data(model, 0);
  for (int i = 0; i < 50; ++i) kavelune::step_world(model, world);
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 20; ++i) kavelune::step_world(model, world);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
}
