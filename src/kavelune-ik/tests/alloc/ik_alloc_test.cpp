// A warmed thread solves without allocating: this binary replaces the global
// operator new to count.
#include <gtest/gtest.h>

#include "kavel-utils/testing/counting_allocator.h"
#include "kavelune-ik/solvers.h"
#include "kavelune-ik/testing/arm_fixture.h"

KAVEL_COUNTING_ALLOCATOR;

using kavel_utils::testing::g_allocations;
using kavel_utils::testing::g_counting;
using namespace kavelune_ik;

TEST(IkAllocation, WarmSolvesAllocateNothing) {
  kavelune_ik::testing::ArmFixture f;
  const IkChain c = f.ik();
  auto& pool = kavel_utils::object_pool_slot();
  const SolverFrames fr = solver_frames(c, f.world);
  const std::vector<Real> start = {0.1f, 0.5f, -0.2f, 1.0f, 0.3f, 0.4f, 0.0f};
  const IkTarget target{Quat(Eigen::AngleAxis<Real>(0.5f, Vec3::UnitY())), Vec3(0.4f, 0.2f, 0.6f)};
  const DlsSolver dls;
  const GaussNewtonSolver gn;
  for (int i = 0; i < 2; ++i) {  // warm-up, holding both results as below
    const IkSolution a = dls.solve(c, start, fr, target, pool);
    const IkSolution b = gn.solve(c, start, fr, target, pool);
  }
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 10; ++i) {
    const IkSolution a = dls.solve(c, start, fr, target, pool);
    const IkSolution b = gn.solve(c, start, fr, target, pool);
    ASSERT_GT(a.iterations + b.iterations, 0u);
  }
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
}
