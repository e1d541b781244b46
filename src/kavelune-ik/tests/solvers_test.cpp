// The two IK solvers on the seven-hinge arm: reachable targets from nearby
// starts, a target out of reach, and the loop's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kavel-utils/fatal.h"
#include "kavelune-ik/solvers.h"
#include "kavelune-ik/testing/arm_fixture.h"

namespace {

using namespace kavelune_ik;
using kavelune_ik::testing::ArmFixture;

kavel_utils::WorkspacePool& pool() {
  return kavel_utils::object_pool_slot();
}

struct Problem {
  std::vector<Real> goal, start;
  IkTarget target;
};

// Targets from random in-limit configurations, starts within ±0.3 rad of
// the generating configuration. Goals keep 0.3 rad from every limit, so the
// starts are inside the limits too, and 0.3 rad from the straight pitch
// joints, where this arm's Jacobian loses rank: at a limit the clamped step
// and at a singularity the pseudo-inverse make both solvers stall, which the
// edge-case test covers apart.
std::vector<Problem> problems(const ArmFixture& f, int count, unsigned seed) {
  const IkChain c = f.ik();
  const SolverFrames fr = solver_frames(c, f.world);
  std::mt19937 rng(seed);
  std::vector<Problem> out;
  while (int(out.size()) < count) {
    Problem p;
    p.goal = f.random_configuration(rng, 0.3);
    if (std::abs(p.goal[1]) < 0.3f || std::abs(p.goal[3]) < 0.3f || std::abs(p.goal[5]) < 0.3f) {
      continue;
    }
    p.start = p.goal;
    for (Real& x : p.start) x += Real(std::uniform_real_distribution<double>(-0.3, 0.3)(rng));
    clamp_to_joint_limits(c, p.start);
    const Pose tip = chain_forward_kinematics(c, p.goal, fr.base, pool()).tip_pose(fr.tip);
    p.target = {tip.q, tip.t};
    out.push_back(std::move(p));
  }
  return out;
}

TEST(IkSolvers, ReachTargetsFromNearbyStarts) {
  ArmFixture f;
  const IkChain c = f.ik();
  const SolverFrames fr = solver_frames(c, f.world);
  const auto ps = problems(f, 1000, 3);
  DlsSolver dls;
  dls.tolerance = 1e-4f;
  dls.max_iter = 50;
  GaussNewtonSolver gn;
  gn.step_size = 0.5f;
  gn.max_iter = 100;
  gn.tolerance = 1e-4f;
  int dls_ok = 0, gn_ok = 0, checked = 0;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const Problem& p = ps[i];
    const IkSolution s = dls.solve(c, p.start, fr, p.target, pool());
    if (s.residual <= 1e-4f) ++dls_ok;
    // Every tenth solution goes through a world's own forward pass.
    if (i % 10 == 0) {
      f.set_positions(*s.positions);
      const Pose tip = f.chain.tip_pose(f.model, f.world);
      EXPECT_LE((tip.t - p.target.position).norm(), 1e-4) << "problem " << i;
      EXPECT_LE(rotation_vector(*p.target.orientation, tip.q).norm(), 1e-3) << "problem " << i;
      ++checked;
    }
    const IkSolution g = gn.solve(c, p.start, fr, p.target, pool());
    if (g.residual <= 1e-4f) ++gn_ok;
  }
  // One stall in a thousand: a step clamped at a limit keeps being rejected.
  EXPECT_GE(dls_ok, 999);
  EXPECT_GE(gn_ok, 990);
  EXPECT_EQ(checked, 100);
}

TEST(IkSolvers, UnreachableTargetIsReportedUnreached) {
  ArmFixture f;
  const IkChain c = f.ik();
  const SolverFrames fr = solver_frames(c, f.world);
  // The tool reaches 0.98 m from the second joint (0.35 m above the base).
  const IkTarget far{std::nullopt, Vec3(0.98f + 0.5f, 0, 0.35f)};
  const std::vector<Real> start(7, 0.1f);
  const IkSolution s = DlsSolver{}.solve(c, start, fr, far, pool());
  const IkSolution g = GaussNewtonSolver{}.solve(c, start, fr, far, pool());
  for (const IkSolution* r : {&s, &g}) {
    EXPECT_GT(r->residual, 0.49f);
    std::vector<Real> clamped = *r->positions;
    for (Real x : clamped) EXPECT_TRUE(std::isfinite(x));
    clamp_to_joint_limits(c, clamped);
    EXPECT_EQ(clamped, *r->positions);
  }
}

TEST(IkSolvers, LoopEdgeCases) {
  ArmFixture f;
  const IkChain c = f.ik();
  const SolverFrames fr = solver_frames(c, f.world);
  const auto ps = problems(f, 1, 5);
  const Problem& p = ps[0];
  const std::vector<Real>& at_goal = p.goal;

  DlsSolver dls;
  GaussNewtonSolver gn;
  DlsSolver dls0 = dls;
  dls0.max_iter = 0;
  GaussNewtonSolver gn0 = gn;
  gn0.max_iter = 0;
  const Vec6 start_error =
      pose_error(p.target, chain_forward_kinematics(c, p.start, fr.base, pool()).tip_pose(fr.tip));

  struct Case {
    const char* what;
    IkSolution sol;
    const std::vector<Real>* expected_positions;  // null: not checked
    std::uint64_t iterations;
    Real residual;  // negative: not checked
  };
  Case cases[] = {
      {"DLS from the solution", dls.solve(c, at_goal, fr, p.target, pool()), &at_goal, 0, -1},
      {"GN from the solution", gn.solve(c, at_goal, fr, p.target, pool()), &at_goal, 0, -1},
      {"DLS max_iter 0", dls0.solve(c, p.start, fr, p.target, pool()), &p.start, 0,
       start_error.norm()},
      {"GN max_iter 0", gn0.solve(c, p.start, fr, p.target, pool()), &p.start, 0,
       start_error.norm()},
  };
  for (Case& k : cases) {
    if (k.expected_positions) {
      EXPECT_EQ(*k.sol.positions, *k.expected_positions) << k.what;
    }
    EXPECT_EQ(k.sol.iterations, k.iterations) << k.what;
    if (k.residual >= 0) {
      EXPECT_FLOAT_EQ(k.sol.residual, k.residual) << k.what;
    }
  }

  // Position-only targets: the residual is the weighted position error.
  const IkTarget free_target{std::nullopt, p.target.position};
  DlsSolver heavy;
  heavy.position_weight = 2.0f;
  heavy.max_iter = 0;
  const Real pos_err = start_error.tail<3>().norm();
  EXPECT_FLOAT_EQ(heavy.solve(c, p.start, fr, free_target, pool()).residual, 2 * pos_err);
  const IkSolution g = gn.solve(c, p.start, fr, free_target, pool());
  EXPECT_LE(g.residual, gn.tolerance);

  // Without adaptive damping every step is taken, yet the best iterate is
  // returned with its own residual.
  DlsSolver plain;
  plain.adaptive_damping = false;
  plain.step_size = 1.0f;
  plain.damping = 1e-3f;
  const IkSolution b = plain.solve(c, p.start, fr, p.target, pool());
  const Vec6 eb = pose_error(
      p.target, chain_forward_kinematics(c, *b.positions, fr.base, pool()).tip_pose(fr.tip));
  EXPECT_FLOAT_EQ(b.residual, eb.norm());

  // Gauss-Newton at the singular straight-up pose takes finite steps.
  const std::vector<Real> straight(7, 0);
  const IkSolution s = gn.solve(c, straight, fr, p.target, pool());
  for (Real x : *s.positions) EXPECT_TRUE(std::isfinite(x));

  // A start vector of the wrong length is a fault of the caller.
  const std::vector<Real> six(6, 0);
  EXPECT_THROW(dls.solve(c, six, fr, p.target, pool()), kavel_utils::Fatal);
}

}  // namespace
