#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/solver/dense_newton_workspace.h"
#include "kavelune-core/solver/dense_sor.h"
#include "kavelune-core/solver/mass_blocks.h"

namespace kavelune_core::solver {
namespace {

using algebra_sparse::kNoParent;
constexpr Real kInf = std::numeric_limits<Real>::infinity();

TEST(MassBlocks, TreeFactorInverseAndSolve) {
  // Blocks [4] and, below it, two sibling dofs under one base whose entries
  // (1,2) and (2,1) lie outside the tree pattern and are never read.
  const std::vector<Real> h3{3, 1, 1, 1, 2, 0, 1, 0, 2};
  std::vector<Real> vals{4, 3, 1, 1, 1, 2, 99, 1, 99, 2};
  std::vector<uint64_t> bro{0, 1, 4}, beo{0, 1, 10}, rb{0, 1, 1, 1};
  std::vector<uint64_t> parents{kNoParent, kNoParent, 0, 0};
  const algebra_sparse::BlockDiagonal h{vals, bro, beo, rb};
  kavel_utils::WorkspacePool pool;
  std::vector<Real> x{2, 5, 3, 3};  // H3 · [1, 1, 1] = [5, 3, 3]
  solve_mass_blocks(h, parents, pool, x);
  EXPECT_EQ(x[0], 0.5f);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(x[i], 1, 1e-6) << i;
  EXPECT_EQ(vals[6], 99);  // solving leaves H alone

  invert_mass_blocks(h, parents, pool);
  EXPECT_EQ(vals[0], 0.25f);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      Real s = 0;
      for (int k = 0; k < 3; ++k) s += vals[1 + r + 3 * k] * h3[k + 3 * c];
      EXPECT_NEAR(s, r == c ? 1 : 0, 1e-5);
    }
  }
}

TEST(MassBlocks, NonPositivePivotNamesHighestIndex) {
  std::vector<Real> vals{1, 0, 0, 0, 0, 0, 0, 0, -1};
  std::vector<uint64_t> bro{0, 3}, beo{0, 9}, rb{0, 0, 0};
  std::vector<uint64_t> parents{kNoParent, kNoParent, kNoParent};
  kavel_utils::WorkspacePool pool;
  try {
    invert_mass_blocks({vals, bro, beo, rb}, parents, pool);
    FAIL();
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "LTL factorization failed: NotPositiveDefinite { row: 2, col: 2 }");
  }
}

// Free velocity of a two-dof group with cond(H) ≈ 4·10⁵: without forces and
// damping the velocity comes back bit for bit (a round trip through H and its
// single-precision inverse would be off by about 10⁻³), and with forces and
// relative damping it solves H̃ v_free = H v + dt (f − c) (checked in double;
// the forces drive the badly conditioned direction, so only to 10⁻⁴).
TEST(MassBlocks, FreeVelocityOfBadlyConditionedGroup) {
  const double h[4] = {1, 1, 1, 1.00001};
  for (const bool loaded : {false, true}) {
    std::vector<Real> vals(h, h + 4);
    std::vector<uint64_t> bro{0, 2}, beo{0, 4}, rb{0, 0}, parents{algebra_sparse::kNoParent, 0};
    std::vector<Real> v{Real(0.3), Real(-0.7)}, acc(2), f{0, 0}, c{0, 0}, a{0, 0}, r{0, 0};
    if (loaded) f = {Real(2), Real(-1)}, c = {Real(0.5), Real(0.25)}, r = {Real(0.1), Real(0.2)};
    kavel_utils::WorkspacePool pool;
    SolverInput in;
    in.mass_matrix = {vals, bro, beo, rb};
    in.etree_parents = parents;
    in.workspace_pool = &pool;
    in.bias_force = c;
    in.v = v;
    in.acceleration = acc;
    in.applied_force = f;
    in.applied_acceleration = a;
    in.dt = Real(0.01);
    if (loaded) in.relative_dof_damping = std::span<const Real>(r);
    std::vector<Real> v_free(2);
    free_velocity(in, v_free);
    if (!loaded) {
      EXPECT_EQ(v_free, v);
      continue;
    }
    // H̃ = H + dt·diag(r_k H_kk), solved in double.
    const double dt = 0.01, ht[4] = {h[0] * (1 + dt * 0.1), h[1], h[2], h[3] * (1 + dt * 0.2)};
    const double rhs0 = h[0] * 0.3 + h[2] * -0.7 + dt * 1.5;
    const double rhs1 = h[1] * 0.3 + h[3] * -0.7 + dt * -1.25;
    const double det = ht[0] * ht[3] - ht[1] * ht[2];
    const double x0 = (ht[3] * rhs0 - ht[2] * rhs1) / det, x1 = (ht[0] * rhs1 - ht[1] * rhs0) / det;
    EXPECT_NEAR(v_free[0], x0, 1e-4 * std::fabs(x0)) << x0;
    EXPECT_NEAR(v_free[1], x1, 1e-4 * std::fabs(x1)) << x1;
  }
}

// A one-dof island with optional unilateral rows J = [1].
struct OneDof {
  std::vector<Real> mass{0.5f}, v{-4}, acc{0}, f{0}, c{0}, a{0};
  std::vector<uint64_t> bro{0, 1}, beo{0, 1}, rb{0}, parents{kNoParent};
  std::vector<uint64_t> ro{0, 1}, cols{0};
  std::vector<Real> vals{1};
  std::vector<TangentFriction> tf{TangentFriction::none()};
  std::vector<Real> bounce{0}, pos{0}, scale{1}, add{0}, lo{0}, hi{kInf}, lambda{0};
  std::vector<uint64_t> ero{0};
  kavel_utils::WorkspacePool pool;

  SolverInput input(bool with_rows) {
    SolverInput in;
    in.options = {50, 1, Real(1e-3), SolverKind::PGS};
    in.mass_matrix = {mass, bro, beo, rb};
    in.etree_parents = parents;
    in.workspace_pool = &pool;
    in.bias_force = c;
    in.v = v;
    in.acceleration = acc;
    in.applied_force = f;
    in.applied_acceleration = a;
    in.lambda = with_rows ? std::span<Real>(lambda) : std::span<Real>{};
    in.dt = Real(0.01);
    if (with_rows) {
      ConstraintRows rows;
      rows.unilateral = {{ro, cols, vals, 1}, tf, bounce, pos, scale, add, lo, hi};
      rows.equality = {{ero, {}, {}, 1}, {}, {}, {}};
      in.rows = rows;
    }
    return in;
  }
};

TEST(DenseSor, SingleNormalRowConvergesOnSecondSweep) {
  OneDof d;
  auto in = d.input(true);
  auto out = solve_dense_sor(in);
  EXPECT_FLOAT_EQ(d.lambda[0], 2);  // 1 / 0.5 through a square-root factor
  EXPECT_EQ(out.unilateral_iter_result.num_iter, 2u);
  EXPECT_EQ(out.unilateral_iter_result.residual, 0);
  EXPECT_FALSE(out.unilateral_iter_result.discoverage);
  EXPECT_EQ(out.n_uni, 1u);
  EXPECT_EQ(d.v[0], 0);
  EXPECT_EQ(d.acc[0], 400);
}

// The sweep limit ends the solve unconverged: reported as a failure, also
// when no sweep may run (the warm start is then only projected).
TEST(DenseSor, StoppingAtTheSweepLimitIsReportedAsFailure) {
  struct Case {
    std::uint64_t max_iterations;
    Real warm_start, lambda;
    std::uint64_t num_iter;
    bool failed;
  };
  for (const Case& c : {Case{0, -3, 0, 0, true}, Case{1, 0, 2, 1, true}, Case{2, 0, 2, 2, false}}) {
    OneDof d;
    d.lambda[0] = c.warm_start;
    auto in = d.input(true);
    in.options.max_iterations = c.max_iterations;
    const auto out = solve_dense_sor(in);
    EXPECT_FLOAT_EQ(d.lambda[0], c.lambda) << c.max_iterations;
    EXPECT_EQ(out.unilateral_iter_result.num_iter, c.num_iter) << c.max_iterations;
    EXPECT_EQ(out.unilateral_iter_result.discoverage, c.failed) << c.max_iterations;
  }
}

TEST(DenseSor, FullBouncinessReversesApproachSpeed) {
  OneDof d;
  d.v[0] = -1;
  d.bounce[0] = 1;
  auto in = d.input(true);
  solve_dense_sor(in);
  EXPECT_FLOAT_EQ(d.v[0], 1);
}

TEST(DenseSor, WithoutRowsIntegratesDampedFreeMotion) {
  for (bool empty_rows : {false, true}) {
    OneDof d;
    d.v[0] = 1;
    d.f[0] = 4;
    d.c[0] = 1;
    auto in = d.input(empty_rows);
    if (empty_rows) {
      d.ro = {0};  // rows present, none of them
      in = d.input(false);
      ConstraintRows rows;
      rows.unilateral = {{d.ro, {}, {}, 1}, {}, {}, {}, {}, {}, {}, {}};
      rows.equality = {{d.ero, {}, {}, 1}, {}, {}, {}};
      in.rows = rows;
    }
    std::vector<Real> r{1};
    in.relative_dof_damping = std::span<const Real>(r);
    auto out = solve_dense_sor(in);
    // (0.5 + 0.5 * 0.01) a = 3 - 0.5 * 1
    EXPECT_FLOAT_EQ(d.acc[0], 2.5f / 0.505f) << empty_rows;
    EXPECT_FLOAT_EQ(d.v[0], 1 + 0.01f * (2.5f / 0.505f));
    EXPECT_EQ(out.n_uni + out.n_eq, 0u);
    EXPECT_EQ(out.unilateral_iter_result.num_iter, 0u);
  }
}

TEST(DenseSor, NonFiniteImpulseIsDivergenceNeverAWarmStart) {
  OneDof d;
  d.pos[0] = std::numeric_limits<Real>::quiet_NaN();
  d.lambda[0] = std::numeric_limits<Real>::infinity();  // poisoned warm start
  auto in = d.input(true);
  auto out = solve_dense_sor(in);
  EXPECT_TRUE(out.unilateral_iter_result.discoverage);
  EXPECT_EQ(d.lambda[0], 0);  // restarted at 0, the failing row kept it
  EXPECT_TRUE(std::isfinite(d.v[0]));
}

TEST(DenseSor, PsorRefusesFactorOutsideRangeAndNewtonIsNotDispatchedHere) {
  OneDof d;
  auto in = d.input(true);
  in.options.kind = SolverKind::PSOR;
  in.options.relaxation = 2.5f;
  EXPECT_THROW(solve_dense_sor(in), kavel_utils::Fatal);
  OneDof e;
  auto in2 = e.input(true);
  in2.options.kind = SolverKind::Newton;
  EXPECT_THROW(solve_dense_sor(in2), kavel_utils::Fatal);
}

TEST(DenseSor, ExactInverseReportsSingularity) {
  std::vector<Real> a{1, 1, 1, 1}, out(4), scratch(4);
  EXPECT_FALSE(exact_inverse(a, 2, out, scratch));
  std::vector<Real> big(36, 0), out6(36), s6(36);
  for (int i = 0; i < 6; ++i) big[i * 7] = Real(i + 1);
  ASSERT_TRUE(exact_inverse(big, 6, out6, s6));
  EXPECT_FLOAT_EQ(out6[5 * 7], 1.0f / 6);
  big[3 * 7] = 0;
  EXPECT_FALSE(exact_inverse(big, 6, out6, s6));
}

// An island whose contact count comes and goes takes a held workspace with
// room for it (fresh: zeroed, nothing recorded) instead of a new one, so the
// pool stops growing once the largest shape has been seen.
TEST(DenseNewtonWorkspacePool, ReusesWorkspacesByCapacity) {
  DenseNewtonWorkspacePool pool;
  DenseNewtonWorkspace& a = pool.get(3, 0, 6);
  a.previous_states_recorded = true;
  a.x[0] = 7;
  pool.get(3, 0, 9);  // larger: a second workspace, with room for both shapes
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_EQ(&pool.get(3, 0, 6), &a);  // the exact shape keeps its states
  EXPECT_TRUE(a.previous_states_recorded);
  DenseNewtonWorkspace& c = pool.get(2, 0, 4);  // smaller: reshaped, not new
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_EQ(c.n, 2u);
  EXPECT_EQ(c.k, 4u);
  EXPECT_EQ(c.x.size(), 2u);
  EXPECT_EQ(c.hessian.size(), 4u);
  EXPECT_FALSE(c.previous_states_recorded);
  for (const Real v : c.x) EXPECT_EQ(v, 0);
  pool.get(3, 0, 5);
  pool.get(3, 0, 8);
  EXPECT_EQ(pool.size(), 2u);
}

}  // namespace
}  // namespace kavelune_core::solver
