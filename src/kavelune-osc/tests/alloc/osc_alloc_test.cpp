// A warmed controller computes without allocating: this binary replaces the
// global operator new to count.
#include <gtest/gtest.h>

#include "kavel-utils/testing/counting_allocator.h"
#include "kavelune-ik/testing/arm_fixture.h"
#include "kavelune-osc/osc_solver.h"

KAVEL_COUNTING_ALLOCATOR;

using kavel_utils::testing::g_allocations;
using kavel_utils::testing::g_counting;

TEST(OscAllocation, ComputeWorldAllocatesNothing) {
  kavelune_ik::testing::ArmFixture f;
  const std::vector<kavelune_osc::Real> q = {0.2f, 0.5f, 0.1f, 1.2f, 0.0f, 0.6f, 0.0f};
  f.set_positions(q);
  kavelune::step_world(f.model, f.world);
  const auto osc =
      kavelune_osc::OscSolver::create({150, 150, 150, 150, 150, 150}, 1, 10, true, false);
  const auto chain = f.ik();
  const kavelune_osc::Vec3 p(0.4f, 0.1f, 0.6f), r(0.1f, 0.2f, 0.3f);
  osc.compute_world(chain, p, r, q, f.world);  // warm-up
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 10; ++i) {
    const auto out = osc.compute_world(chain, p, r, q, f.world);
    ASSERT_EQ(out.torques.size(), 7);
  }
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
}
