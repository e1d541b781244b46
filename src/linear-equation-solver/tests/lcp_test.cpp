#include "linear-equation-solver/lcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kavel-utils/fatal.h"
#include "linear-equation-solver/gauss_seidel.h"

namespace linear_equation_solver {
namespace {

constexpr Real kInf = std::numeric_limits<Real>::infinity();

struct OneRow {
  DenseMatrix a;
  std::vector<Real> b, x, lo, hi, tol;
  BoxBounds bounds{lo, hi};
  OneRow(Real a00, Real b0, Real lo0, Real hi0, Real x0 = 0, Real tol0 = Real(1e-3))
      : a(DenseMatrix::Constant(1, 1, a00)), b{b0}, x{x0}, lo{lo0}, hi{hi0}, tol{tol0} {}
  LcpProblem problem() { return {a, b, x, bounds, tol}; }
};

TEST(Lcp, PgsSingleRowConvergesOnSecondSweep) {
  OneRow r(2, -4, 0, kInf);
  auto p = r.problem();
  auto s0 = pgs_sweep(p, 0);
  EXPECT_EQ(r.x[0], 2);
  EXPECT_EQ(s0.max_change, 2);
  EXPECT_EQ(s0.status, SweepStatus::NotConverged);
  r.x[0] = 0;
  auto res = iterate_sweeps(
      p, [&](std::uint64_t k) { return pgs_sweep(p, k); }, 100);
  EXPECT_EQ(res, (IterResult{2, 0, false}));
  EXPECT_EQ(r.x[0], 2);
}

TEST(Lcp, BoundsClampAndZeroIterations) {
  OneRow r(2, -4, 0, 1);
  auto p = r.problem();
  iterate_sweeps(
      p, [&](std::uint64_t k) { return pgs_sweep(p, k); }, 100);
  EXPECT_EQ(r.x[0], 1);

  OneRow z(2, -4, 0, 1, /*x0=*/5);
  auto pz = z.problem();
  auto res = iterate_sweeps(
      pz, [&](std::uint64_t k) { return pgs_sweep(pz, k); }, 0);
  EXPECT_EQ(res, (IterResult{0, 0, true}));  // no sweep: not a solved problem
  EXPECT_EQ(z.x[0], 1);                      // projected even without a sweep
}

TEST(Lcp, PsorOscillatesAtFactorTwoUntilTheLimit) {
  OneRow r(1, 1, -kInf, kInf);
  auto p = r.problem();
  check_relaxation(2);
  EXPECT_EQ(psor_sweep(p, 2, 0).status, SweepStatus::NotConverged);
  EXPECT_EQ(r.x[0], -2);
  psor_sweep(p, 2, 1);
  EXPECT_EQ(r.x[0], 0);
  r.x[0] = 0;
  auto res = iterate_sweeps(
      p, [&](std::uint64_t k) { return psor_sweep(p, 2, k); }, 7);
  // Stopped by the limit, not by the tolerance: reported as unsolved.
  EXPECT_EQ(res, (IterResult{7, 2, true}));
}

TEST(Lcp, RelaxationOutsideRangeIsRefused) {
  try {
    check_relaxation(Real(2.5));
    FAIL();
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "Relaxation factor must be in the range [0, 2]. current is 2.5");
  }
  EXPECT_THROW(check_relaxation(std::nan("")), kavel_utils::Fatal);
}

TEST(Lcp, NonFiniteCandidateDivergesAndKeepsOldImpulse) {
  OneRow r(0, 1, -kInf, kInf, /*x0=*/3);
  auto p = r.problem();
  auto res = iterate_sweeps(
      p, [&](std::uint64_t k) { return pgs_sweep(p, k); }, 10);
  EXPECT_EQ(res, (IterResult{1, 0, true}));
  EXPECT_EQ(r.x[0], 3);
}

TEST(Lcp, NonFiniteWarmStartRestartsAtZero) {
  OneRow r(2, -4, -kInf, kInf, std::numeric_limits<Real>::quiet_NaN());
  auto p = r.problem();
  auto res = iterate_sweeps(
      p, [&](std::uint64_t k) { return pgs_sweep(p, k); }, 10);
  EXPECT_FALSE(res.discoverage);
  EXPECT_EQ(r.x[0], 2);
}

TEST(Lcp, BadBoundsAreFatal) {
  OneRow r(2, -4, 1, 0);
  auto p = r.problem();
  EXPECT_THROW(project_onto_bounds(p), kavel_utils::Fatal);
}

// A tangent row boxed by mu times its normal row's latest impulse.
class FrictionBox final : public LcpBounds {
 public:
  std::pair<Real, Real> bounds(std::size_t row, std::span<const Real> x) const override {
    if (row == 0) return {0, kInf};
    return {-x[0] * Real(0.5), x[0] * Real(0.5)};
  }
};

TEST(Lcp, FrictionRowFollowsNormalImpulse) {
  DenseMatrix a(2, 2);
  a << 1, 0, 0, 1;
  std::vector<Real> tol{1e-6f, 1e-6f};
  FrictionBox box;
  // Separating normal: impulse 0, so the tangent impulse is clamped to 0.
  std::vector<Real> b{1, -5}, x{0, 0};
  LcpProblem p(a, b, x, box, tol);
  std::vector<std::uint8_t> fr{0, 1};
  auto res = iterate_sweeps(
      p, [&](std::uint64_t k) { return pvsor_sweep(p, fr, k); }, 50);
  EXPECT_FALSE(res.discoverage);
  EXPECT_EQ(x[1], 0);
  // Pressing normal with impulse 2: the tangent saturates at 0.5 * 2.
  std::vector<Real> b2{-2, -5}, x2{0, 0};
  LcpProblem p2(a, b2, x2, box, tol);
  iterate_sweeps(
      p2, [&](std::uint64_t k) { return pgs_sweep(p2, k); }, 50);
  EXPECT_FLOAT_EQ(x2[0], 2);
  EXPECT_FLOAT_EQ(x2[1], 1);
}

TEST(Lcp, EmptyProblemConvergesInOneSweep) {
  DenseMatrix a(0, 0);
  std::vector<Real> none;
  BoxBounds box(none, none);
  LcpProblem p(a, none, none, box, none);
  auto res = iterate_sweeps(
      p, [&](std::uint64_t k) { return pgs_sweep(p, k); }, 5);
  EXPECT_EQ(res, (IterResult{1, 0, false}));
}

// The relative rule stops once a sweep no longer moves the solution, long
// before per-row tolerances at the limit of float32 resolution are met, with
// the answer still the solution to about the square root of its tolerance.
TEST(Lcp, RelativeRuleStopsOnceSweepsNoLongerMoveTheSolution) {
  DenseMatrix a(3, 3);
  a << 2, 1, 0, 1, 2, Real(0.5), 0, Real(0.5), 4;
  std::vector<Real> b{-1, -2, -3}, lo(3, -kInf), hi(3, kInf), tol(3, Real(1e-12));
  BoxBounds bounds(lo, hi);
  std::vector<Real> x(3, 0);
  LcpProblem strict(a, b, x, bounds, tol);
  const IterResult full = iterate_sweeps(
      strict, [&](std::uint64_t k) { return pgs_sweep(strict, k); }, 5000);

  std::vector<Real> y(3, 0);
  LcpProblem relative(a, b, y, bounds, tol);
  relative.relative_tolerance = Real(1e-6);
  const IterResult stopped = iterate_sweeps(
      relative, [&](std::uint64_t k) { return pgs_sweep(relative, k); }, 5000);
  EXPECT_FALSE(stopped.discoverage);
  // Double precision resolves the full relative tolerance, so it stops later.
  if constexpr (sizeof(Real) == 4) {
    EXPECT_LT(2 * stopped.num_iter, full.num_iter);
  }
  const Real size = std::max({std::fabs(x[0]), std::fabs(x[1]), std::fabs(x[2])});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], x[i], 2e-3 * size) << i;
}

// Resolved bounds are accepted only when no friction box can turn over.
TEST(Lcp, ResolvedBoundsAreCheckedOnce) {
  using R = ResolvedBound;
  const R normal{R::kFixedBound, 0, 0, kInf}, friction{0, Real(0.5), 0, 0};
  EXPECT_TRUE(resolved_bounds_sound(std::vector<R>{normal, friction}));
  const R pulling{R::kFixedBound, 0, -1, kInf};  // a normal impulse could turn negative
  EXPECT_FALSE(resolved_bounds_sound(std::vector<R>{pulling, friction}));
  const R reversed{R::kFixedBound, 0, 1, 0};
  EXPECT_FALSE(resolved_bounds_sound(std::vector<R>{reversed}));
  const R orphan{5, Real(0.5), 0, 0};
  EXPECT_FALSE(resolved_bounds_sound(std::vector<R>{normal, orphan}));
}

TEST(GaussSeidel, SolvesSpdSystemAndFlagsNonFinite) {
  DenseMatrix a(2, 2);
  a << 4, 1, 1, 3;
  std::vector<Real> b{-1, -2}, x{0, 0}, tol{1e-7f, 1e-7f};
  auto res =
      drive_sweeps([&](std::uint64_t k) { return gauss_seidel_solve(a, b, x, tol, k); }, 200);
  EXPECT_FALSE(res.discoverage);
  EXPECT_NEAR(4 * x[0] + x[1], 1, 1e-5);
  EXPECT_NEAR(x[0] + 3 * x[1], 2, 1e-5);

  DenseMatrix z = DenseMatrix::Zero(1, 1);
  std::vector<Real> b1{1}, x1{7}, t1{1e-3f};
  auto r = gauss_seidel_solve(z, b1, x1, t1, 0);
  EXPECT_EQ(r.status, SweepStatus::Diverged);
  EXPECT_EQ(x1[0], 7);
}

}  // namespace
}  // namespace linear_equation_solver
