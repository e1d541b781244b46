#include "linear-equation-solver/gauss_seidel.h"

#include <gtest/gtest.h>

#include <vector>

namespace linear_equation_solver {
namespace {

TEST(GaussSeidel, OneByOneSweepsAndEmptySystem) {
  DenseMatrix a(1, 1);
  a << 2;
  std::vector<Real> b{-4}, x{0}, tol{0.001f};
  const SweepResult first = gauss_seidel_solve(a, b, x, tol, 0);
  EXPECT_EQ(x[0], 2);  // A x + b = 0
  EXPECT_EQ(first.max_change, 2);
  EXPECT_EQ(first.sum_sq_change, 4);
  EXPECT_EQ(first.status, SweepStatus::NotConverged);
  const SweepResult second = gauss_seidel_solve(a, b, x, tol, 1);
  EXPECT_EQ(second.max_change, 0);
  EXPECT_EQ(second.sum_sq_change, 0);
  EXPECT_EQ(second.status, SweepStatus::Converged);

  // A change exactly at its tolerance still converges.
  std::vector<Real> x2{0}, at{2};
  EXPECT_EQ(gauss_seidel_solve(a, b, x2, at, 0).status, SweepStatus::Converged);

  DenseMatrix none(0, 0);
  std::vector<Real> empty;
  const SweepResult r = gauss_seidel_solve(none, empty, empty, empty, 0);
  EXPECT_EQ(r.max_change, 0);
  EXPECT_EQ(r.sum_sq_change, 0);
  EXPECT_EQ(r.status, SweepStatus::Converged);
}

}  // namespace
}  // namespace linear_equation_solver
