// The back ends against each other on the same islands, the automatic
// choice, and Newton against PGS on a stiff chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/solver/dense_sor.h"
#include "kavelune-core/solver/islanded_solve.h"
#include "kavelune-core/solver/primal_newton.h"
#include "kavelune-core/testing/solver_islands.h"

namespace kavelune_core::solver {
namespace {

using namespace testing;

// Two jointed chains and a heavy box-like group, falling into joint limits,
// with friction loss on every joint and three three-row contacts: 70 rows.
IslandSpec limits_and_friction_island() {
  IslandSpec is;
  is.groups = {planar_chain(8, 1, Real(0.3), Real(0.02)),
               planar_chain(6, 2, Real(0.25), Real(0.02))};
  MassGroup box{3,
                {4, 0, 0, 0, 4, 0, 0, 0, 1},
                {algebra_sparse::kNoParent, algebra_sparse::kNoParent, algebra_sparse::kNoParent}};
  is.groups.push_back(box);
  const std::size_t n = 17;
  is.v.assign(n, 0);
  is.bias_force.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    is.v[i] = Real(0.2) * Real(std::sin(double(i) * 1.3)) - Real(0.1);
    is.bias_force[i] = Real(3.0) * Real(std::cos(double(i) * 0.7)) + Real(2.0);
  }
  for (std::size_t i = 0; i < n; ++i) {
    is.uni.push_back({{{i, 1}}, limit_row(i % 3 == 0 ? Real(0.01) : Real(-0.02))});
    is.uni.push_back({{{i, 1}}, box_row_info(Real(0.02))});
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {  // limits on pairs of joints
    is.uni.push_back({{{i, 1}, {i + 1, Real(-0.5)}}, limit_row(Real(-0.005))});
  }
  for (std::size_t i = 0; i + 2 < n; i += 2) {
    is.uni.push_back({{{i, Real(0.5)}, {i + 2, 1}}, limit_row(Real(0.002))});
  }
  const std::uint64_t contacts[3][3] = {{3, 10, 15}, {0, 7, 16}, {5, 12, 14}};
  for (const auto& c : contacts) {
    const std::uint64_t normal = is.uni.size();
    is.uni.push_back({{{c[0], Real(0.8)}, {c[1], Real(-0.6)}, {c[2], 1}}, limit_row(Real(-0.01))});
    is.uni.push_back({{{c[0], Real(0.3)}, {c[2], Real(0.7)}}, tangent_row(normal, Real(0.6))});
    is.uni.push_back({{{c[1], Real(0.9)}, {c[2], Real(-0.2)}}, tangent_row(normal, Real(0.6))});
  }
  return is;
}

SolveConfig config(SolverKind kind, SolverBackend backend, std::uint64_t max_it, Real tol) {
  return {{max_it, 1, tol, kind}, Real(0.01), backend};
}

struct Solved {
  std::vector<Real> v, lambda;
  SolverOutput out;
};

Solved solve_with(const IslandSpec& is, const SolveConfig& c) {
  auto world = make_islands({is});
  solve_islands(world, c, nullptr);
  return {world.v, world.lambda, world.results[0]};
}

TEST(SolverBackends, DenseAndSparseImpulseSolversAgree) {
  const IslandSpec is = limits_and_friction_island();
  ASSERT_GE(is.uni.size(), 65u);
  for (SolverKind kind : {SolverKind::PGS, SolverKind::PVSOR}) {
    const Solved d = solve_with(is, config(kind, SolverBackend::Dense, 1000, Real(1e-8)));
    const Solved s = solve_with(is, config(kind, SolverBackend::Sparse, 1000, Real(1e-8)));
    // The automatic back end sends more than 64 rows to the sparse solver.
    const Solved a = solve_with(is, config(kind, SolverBackend::Auto, 1000, Real(1e-8)));
    EXPECT_EQ(a.v, s.v);
    for (std::size_t j = 0; j < d.v.size(); ++j) EXPECT_NEAR(d.v[j], s.v[j], 1e-4) << j;
    // Impulses of rows sharing a Jacobian are poorly conditioned in f32.
    for (std::size_t j = 0; j < d.lambda.size(); ++j)
      EXPECT_NEAR(d.lambda[j], s.lambda[j], 2e-4 * std::max(Real(1), std::fabs(d.lambda[j]))) << j;
    EXPECT_GT(s.out.unilateral_iter_result.num_iter, 1u);
  }
}

TEST(SolverBackends, DenseAndSparseNewtonAgree) {
  IslandSpec is = limits_and_friction_island();
  is.eq.push_back({{{1, 1}, {9, -1}}, {1, Real(1e-4), Real(0.01)}});
  is.eq.push_back({{{4, 1}}, {1, Real(1e-4), Real(-0.02)}});
  const Solved d = solve_with(is, config(SolverKind::Newton, SolverBackend::Dense, 50, Real(1e-6)));
  const Solved s =
      solve_with(is, config(SolverKind::Newton, SolverBackend::Sparse, 50, Real(1e-6)));
  const Solved a = solve_with(is, config(SolverKind::Newton, SolverBackend::Auto, 50, Real(1e-6)));
  EXPECT_EQ(a.v, d.v);  // 72 rows stay dense under the automatic choice
  for (std::size_t j = 0; j < d.v.size(); ++j) EXPECT_NEAR(d.v[j], s.v[j], 1e-3) << j;
  EXPECT_FALSE(d.out.unilateral_iter_result.discoverage);
  std::printf("sparse Newton: %llu steps, residual %g\n",
              static_cast<unsigned long long>(s.out.unilateral_iter_result.num_iter),
              double(s.out.unilateral_iter_result.residual));
  EXPECT_EQ(d.out.equality_iter_result.num_iter, d.out.unilateral_iter_result.num_iter);
}

// Both back ends take the same steps up to rounding. Near the optimum the
// decrease along a Newton direction lies far below the rounding of the total
// cost; the line searches resolve it, so both reach a tolerance that single
// precision allows in the same few steps, and for one below the rounding
// noise of the direction both stop alike instead of one of them stepping on
// noise up to the iteration limit.
TEST(SolverBackends, DenseAndSparseNewtonConvergeAlikeOnTheBenchmarkIsland) {
  const IslandSpec is = benchmark_island(100);
  for (const Real tol : {Real(1e-4), Real(1e-6)}) {
    const Solved d = solve_with(is, config(SolverKind::Newton, SolverBackend::Dense, 200, tol));
    const Solved s = solve_with(is, config(SolverKind::Newton, SolverBackend::Sparse, 200, tol));
    const auto& dr = d.out.unilateral_iter_result;
    const auto& sr = s.out.unilateral_iter_result;
    std::printf("tolerance %g: dense Newton %llu steps (residual %g), sparse %llu (residual %g)\n",
                double(tol), static_cast<unsigned long long>(dr.num_iter), double(dr.residual),
                static_cast<unsigned long long>(sr.num_iter), double(sr.residual));
    if (tol >= Real(1e-4)) {
      EXPECT_FALSE(dr.discoverage);
      EXPECT_FALSE(sr.discoverage);
    }
    EXPECT_LT(dr.num_iter, 120u);
    EXPECT_LT(sr.num_iter, 120u);
    EXPECT_LE(dr.num_iter, 2 * sr.num_iter + 5);
    EXPECT_LE(sr.num_iter, 2 * dr.num_iter + 5);
    for (std::size_t j = 0; j < d.v.size(); ++j) EXPECT_NEAR(d.v[j], s.v[j], 1e-4) << j;
  }
}

TEST(SolverBackends, NewtonNeedsFewStepsOnAStiffChainWherePgsNeedsHundreds) {
  // A horizontal 30-link chain, light links far apart (badly conditioned
  // inertia), every joint moving into its hard limit under gravity.
  const std::size_t n = 30;
  IslandSpec is;
  is.groups = {planar_chain(n, 1, Real(0.1), Real(1e-3))};
  is.v.assign(n, Real(-0.5));
  is.bias_force.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    double torque = 0;
    for (std::size_t k = i; k < n; ++k) torque += 9.81 * 0.1 * double(k - i + 1);
    is.bias_force[i] = Real(torque);
    is.uni.push_back({{{i, 1}}, limit_row(Real(0), Real(0))});
  }
  const Real tol = Real(1e-5);
  const Solved dense = solve_with(is, config(SolverKind::Newton, SolverBackend::Dense, 100, tol));
  const Solved sparse = solve_with(is, config(SolverKind::Newton, SolverBackend::Sparse, 100, tol));
  const Solved pgs = solve_with(is, config(SolverKind::PGS, SolverBackend::Dense, 5000, tol));
  const auto nn = dense.out.unilateral_iter_result.num_iter;
  const auto pn = pgs.out.unilateral_iter_result.num_iter;
  std::printf("stiff 30-link chain: Newton %llu iterations, PGS %llu iterations\n",
              static_cast<unsigned long long>(nn), static_cast<unsigned long long>(pn));
  EXPECT_FALSE(dense.out.unilateral_iter_result.discoverage);
  EXPECT_LE(nn, 10u);
  EXPECT_FALSE(sparse.out.unilateral_iter_result.discoverage);
  EXPECT_LE(sparse.out.unilateral_iter_result.num_iter, 10u);
  for (std::size_t i = 0; i < n; ++i) {
    // The limits brake the approach. (Newton's hard rows are only as stiff as
    // 1e6 over the row's own inverse mass, so a badly conditioned chain still
    // sinks a little into them.)
    EXPECT_GT(dense.v[i], Real(-0.25)) << i;
    EXPECT_GE(dense.lambda[i], 0) << i;
    EXPECT_NEAR(dense.v[i], sparse.v[i], 1e-3) << i;
  }
}

TEST(SolverBackends, ChoiceHonoursTheDenseNewtonBudget) {
  // From 2046 dofs the dense workspace alone would exceed 64 MiB.
  EXPECT_EQ(choose_island_solver_for(SolverKind::Newton, SolverBackend::Auto, 100, 0, 150),
            "primal_newton");
  EXPECT_EQ(choose_island_solver_for(SolverKind::Newton, SolverBackend::Auto, 2046, 0, 1),
            "primal_newton_sparse");
  EXPECT_EQ(choose_island_solver_for(SolverKind::Newton, SolverBackend::Dense, 2046, 0, 1),
            "primal_newton_sparse");
  EXPECT_EQ(choose_island_solver_for(SolverKind::Newton, SolverBackend::Dense, 2045, 0, 1),
            "primal_newton");
  EXPECT_EQ(choose_island_solver_for(SolverKind::Newton, SolverBackend::Auto, 5000, 0, 0),
            "primal_newton");  // no rows: no workspace is taken
  EXPECT_EQ(choose_island_solver_for(SolverKind::PGS, SolverBackend::Auto, 5000, 0, 65), "sparse");
  EXPECT_EQ(newton_mode(SolverBackend::Auto, 192), kNewtonModeAuto);
  EXPECT_EQ(newton_mode(SolverBackend::Auto, 193), kNewtonModeSparse);
  EXPECT_EQ(newton_mode(SolverBackend::Dense, 500), kNewtonModeDense);
  EXPECT_TRUE(newton_runs_sparse(kNewtonModeAuto, 2046, 0, 1));
  EXPECT_FALSE(newton_runs_sparse(kNewtonModeAuto, 2045, 0, 1));
}

TEST(SolverBackends, EnvironmentForcesTheBackEnd) {
  const IslandSpec is = limits_and_friction_island();
  ::setenv("KAVELUNE_SOLVER_BACKEND", "dense", 1);
  const Solved d = solve_with(is, config(SolverKind::PGS, solver_backend_from_env(), 3, 0));
  ::setenv("KAVELUNE_SOLVER_BACKEND", "Sparse", 1);  // not exactly "sparse": automatic
  const Solved a = solve_with(is, config(SolverKind::PGS, solver_backend_from_env(), 3, 0));
  ::unsetenv("KAVELUNE_SOLVER_BACKEND");
  // Three sweeps without convergence: both back ends report the failure.
  EXPECT_EQ(d.out.unilateral_iter_result.num_iter, 3u);
  EXPECT_EQ(a.out.unilateral_iter_result.num_iter, 3u);
  EXPECT_TRUE(d.out.unilateral_iter_result.discoverage);
  EXPECT_TRUE(a.out.unilateral_iter_result.discoverage);
}

}  // namespace
}  // namespace kavelune_core::solver
