// The sparse impulse solver on small islands with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/solver/newton_cost.h"
#include "kavelune-core/solver/sparse_pgs.h"
#include "kavelune-core/testing/solver_islands.h"

namespace kavelune_core::solver {
namespace {

using namespace testing;

struct SparseRun {
  IslandedSolverData world;
  SolverOutput out;
};

// One mass group H = [2], rows given; solved directly with solve_sparse.
SparseRun run(IslandSpec is, SolverKind kind, std::uint64_t max_it, Real tol, bool rows = true) {
  SparseRun r{make_islands({is}), {}};
  kavel_utils::WorkspacePool pool;
  algebra_sparse::fill_row_block_index(
      std::span<const std::uint64_t>(r.world.block_row_offsets).subspan(0, is.groups.size() + 1),
      r.world.dof_mass_group);
  SolverInput in = r.world.island_input(0, {max_it, Real(1.5), tol, kind}, Real(0.01), &pool);
  if (!rows) in.rows.reset();
  r.out = solve_sparse(in);
  return r;
}

IslandSpec one_dof(Real v) {
  IslandSpec is;
  is.groups = {MassGroup{1, {2}, {algebra_sparse::kNoParent}}};
  is.v = {v};
  return is;
}

TEST(SparsePgs, IslandWithoutRowsMovesFreely) {
  IslandSpec is = one_dof(1);
  is.applied_force = {4};
  is.uni.push_back({{{0, 1}}, limit_row(0, 0)});
  const SparseRun r = run(is, SolverKind::PGS, 10, Real(1e-6), false);
  EXPECT_FLOAT_EQ(r.world.v[0], 1 + 0.01f * 2);
  EXPECT_EQ(r.out.unilateral_iter_result.num_iter, 0u);
  EXPECT_FALSE(r.out.unilateral_iter_result.discoverage);
}

TEST(SparsePgs, SingleEqualityRowConvergesOnTheSecondIteration) {
  for (SolverKind kind : {SolverKind::PGS, SolverKind::PVSOR, SolverKind::PSOR}) {
    IslandSpec is = one_dof(-1);
    is.eq.push_back({{{0, 1}}, {1, 0, 0}});
    const SparseRun r = run(is, kind, 50, Real(1e-4));
    EXPECT_NEAR(r.world.v[0], 0, 1e-6);
    EXPECT_NEAR(r.world.eq_lambda[0], 2, 1e-5);
    EXPECT_EQ(r.out.equality_iter_result.num_iter, 2u);
    EXPECT_FALSE(r.out.equality_iter_result.discoverage);
  }
}

TEST(SparsePgs, PvsorMovesNonFrictionRowsHalfWay) {
  IslandSpec is = one_dof(-1);
  is.uni.push_back({{{0, 1}}, limit_row(0, 0)});
  const SparseRun r = run(is, SolverKind::PVSOR, 1, 0);
  EXPECT_NEAR(r.world.lambda[0], 1, 1e-6);  // the full answer is 2
  EXPECT_TRUE(r.out.unilateral_iter_result.discoverage);
}

TEST(SparsePgs, ZeroIterationsKeepTheProjectedWarmStart) {
  IslandSpec is = one_dof(-1);
  is.uni.push_back({{{0, 1}}, limit_row(0, 0)});
  is.uni.push_back({{{0, 1}}, tangent_row(0, Real(0.5))});
  is.lambda = {-3, 7};  // projected to 0, then the tangent to [-0, 0]
  const SparseRun r = run(is, SolverKind::PGS, 0, Real(1e-6));
  EXPECT_EQ(r.world.lambda[0], 0);
  EXPECT_EQ(r.world.lambda[1], 0);
  EXPECT_EQ(r.out.unilateral_iter_result.num_iter, 0u);
  EXPECT_TRUE(r.out.unilateral_iter_result.discoverage);
  EXPECT_FALSE(r.out.equality_iter_result.discoverage);  // no equality rows
  EXPECT_FLOAT_EQ(r.world.v[0], -1);
}

TEST(SparsePgs, NonFiniteImpulseStopsAsDivergenceAndKeepsTheOldImpulse) {
  // A row with no inverse mass and no regularisation: its Gauss-Seidel value
  // is 0/0. The solve must not store NaN (it would seed the next step).
  IslandSpec is = one_dof(-1);
  is.uni.push_back({{{0, 1}}, limit_row(0, 0)});
  UnilateralRowInfo degenerate = limit_row(0, 0);
  degenerate.inv_eff_mass_scale = 0;
  is.uni.push_back({{{0, 1}}, degenerate});
  is.lambda = {0, Real(0.25)};
  const SparseRun r = run(is, SolverKind::PGS, 100, Real(1e-6));
  EXPECT_TRUE(std::isfinite(r.world.lambda[0]));
  EXPECT_EQ(r.world.lambda[1], Real(0.25));
  EXPECT_TRUE(r.out.unilateral_iter_result.discoverage);
  EXPECT_EQ(r.out.unilateral_iter_result.num_iter, 1u);
  EXPECT_TRUE(std::isfinite(r.world.v[0]));
}

TEST(NewtonCost, BoxRowsAndContactZones) {
  // Unilateral box [0, ∞): free when separating, a spring when penetrating.
  const BoxRowResult sep = box_row(Real(0.5), 4, 0, kInf);
  EXPECT_EQ(sep.cost, 0);
  EXPECT_EQ(sep.lambda, 0);
  EXPECT_EQ(sep.weight, 0);
  const BoxRowResult pen = box_row(Real(-0.5), 4, 0, kInf);
  EXPECT_FLOAT_EQ(pen.cost, 0.5f);
  EXPECT_FLOAT_EQ(pen.lambda, 2);
  EXPECT_EQ(pen.weight, 4);
  // Clamped at hi: impulse hi, no Hessian, cost continuous at w = hi.
  const BoxRowResult at = box_row(Real(-0.25), 4, -1, 1);
  const BoxRowResult over = box_row(Real(-0.2500001), 4, -1, 1);
  EXPECT_EQ(over.lambda, 1);
  EXPECT_EQ(over.weight, 0);
  EXPECT_NEAR(at.cost, over.cost, 1e-5);

  const std::vector<Real> d{2, 2, 2}, mu{Real(0.5), Real(0.5)};
  // Separating with a small slip: satisfied.
  auto s = evaluate_elliptic_contact(std::vector<Real>{1, Real(0.2), 0}, d, mu);
  EXPECT_EQ(s.state, kSatisfied);
  EXPECT_EQ(s.cost, 0);
  // Penetrating without slip: quadratic, not cone.
  auto q = evaluate_elliptic_contact(std::vector<Real>{-1, 0, 0}, d, mu);
  EXPECT_EQ(q.state, kQuadratic);
  EXPECT_FLOAT_EQ(q.impulse[0], 2);
  // Penetrating and sliding: on the cone, normal impulse positive, friction
  // opposing the slip, a symmetric Hessian zero outside 3×3.
  auto c = evaluate_elliptic_contact(std::vector<Real>{-Real(0.1), 1, -2}, d, mu);
  EXPECT_EQ(c.state, kCone);
  EXPECT_GT(c.impulse[0], 0);
  EXPECT_LT(c.impulse[1], 0);
  EXPECT_GT(c.impulse[2], 0);
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = 0; j < 6; ++j) {
      EXPECT_FLOAT_EQ(c.h(i, j), c.h(j, i));
      if (i >= 3 || j >= 3) {
        EXPECT_EQ(c.h(i, j), 0);
      }
    }
  EXPECT_FLOAT_EQ(elliptic_contact_cost(std::vector<Real>{-Real(0.1), 1, -2}, d, mu), c.cost);
  // No friction: a frictionless normal whatever the tangent values.
  auto f = evaluate_elliptic_contact(std::vector<Real>{-1, 5, 5}, d, std::vector<Real>{0, 0});
  EXPECT_EQ(f.impulse[1], 0);
  EXPECT_FLOAT_EQ(f.impulse[0], 2);
}

// One dof of unit mass moving from x = 0 toward v_free = −1 (d = −1, a = −1,
// b = 1, s = −1) into a unilateral row z = x + 0.5 of weight D: the cost
// along d is −α + ½ α² + ½ D (α − 0.5)² past α = 0.5. A stiff row makes the
// full step fail; the step taken is then the exact minimiser
// (1 + D/2) / (1 + D), not the halved 0.5, so the next step starts with the
// row already active. Without the row the full step is taken.
TEST(NewtonCost, LineSearchTakesTheExactMinimiserWhenTheFullStepFails) {
  const std::vector<std::uint64_t> offsets{0, 1}, cols{0};
  const std::vector<Real> ones{1}, zero{0}, inf{kInf}, half{Real(0.5)};
  const std::vector<TangentFriction> none{TangentFriction::none()};
  UnilateralRows uni{{offsets, cols, ones, 1}, none, zero, half, ones, zero, zero, inf};
  const std::vector<std::uint64_t> no_rows{0};
  EqualityRows eq{{no_rows, {}, {}, 1}, {}, {}, {}};
  for (const Real d : {Real(1000), Real(0)}) {
    NewtonRowData rows;
    rows.uni_weight = {d};
    rows.uni_offset = {Real(0.5)};
    rows.contact_tangents.resize(1);
    rows.primary_rows = {0};
    const NewtonProblem p{&uni, &eq, &rows};
    const std::vector<Real> value{Real(0.5)}, rate{-1};
    const LineSearchResult r = newton_line_search(p, -1, -1, 1, {}, {}, value, rate);
    ASSERT_TRUE(r.accepted) << d;
    EXPECT_NEAR(r.alpha, d > 0 ? (1 + d / 2) / (1 + d) : 1, 1e-5) << d;
    EXPECT_LT(r.change, 0) << d;
  }
}

}  // namespace
}  // namespace kavelune_core::solver
