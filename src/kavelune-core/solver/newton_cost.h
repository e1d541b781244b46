#pragma once
// The primal Newton solvers replace every constraint row by a convex cost of
// its value z = J x + o (x the island velocity, o the row's offset). This file
// holds the per-row data both Newton back ends prepare (weights D = 1/R,
// offsets, contact tangent lists), the cost regimes (quadratic equality rows,
// boxed rows, elliptic friction cones) with their impulses λ = −∂cost/∂z and
// Hessians, and the total constraint cost at a velocity.
//
// Everything is single-threaded per island; the row data lives in the
// thread's WorkspacePool between solves.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kavelune-core/solver/common.h"

namespace kavelune_core::solver {

inline constexpr std::size_t kMaxContactTangents = 5;
inline constexpr std::size_t kMaxContactDim = 6;

enum RowState : std::uint8_t { kSatisfied = 0, kQuadratic = 1, kCone = 2 };

struct ContactTangents {
  std::array<std::uint64_t, kMaxContactTangents> rows{};
  std::uint8_t count = 0;
};

// Per-island row data shared by the dense and sparse Newton methods.
struct NewtonRowData {
  std::vector<Real> eq_weight, uni_weight, uni_offset;
  std::vector<ContactTangents> contact_tangents;  // filled for primary rows only
  std::vector<std::uint64_t> primary_rows;        // rows without a friction link, ascending
  void clear() {}
};

// Weights, offsets and tangent lists from the input's rows, the inverted mass
// blocks `inv_h` and the velocity `v` before the solve.
void prepare_newton_rows(const ConstraintRows& rows, const algebra_sparse::BlockDiagonal& inv_h,
                         std::span<const Real> v, NewtonRowData& data);

struct ConeEvaluation {
  Real cost = 0;
  std::array<Real, kMaxContactDim> impulse{};
  std::array<Real, kMaxContactDim * kMaxContactDim> hessian{};  // 6×6 column-major
  std::uint8_t state = kSatisfied;

  Real h(std::size_t r, std::size_t c) const { return hessian[r + c * kMaxContactDim]; }
};

// The rows of one elliptic contact: values, weights and tangent friction
// coefficients (mu[j − 1] for row j ≥ 1).
struct ContactRows {
  std::size_t dim = 0;
  std::array<Real, kMaxContactDim> z{}, weight{}, mu{};
};

ConeEvaluation evaluate_elliptic_contact(std::span<const Real> z, std::span<const Real> weight,
                                         std::span<const Real> mu);
Real elliptic_contact_cost(std::span<const Real> z, std::span<const Real> weight,
                           std::span<const Real> mu);

// Ascending order of a contact's dof union (insertion sort up to 20 entries).
void sort_dofs(std::vector<std::uint64_t>& dofs);
// The largest |d_i|, the Newton methods' residual of a direction.
Real max_abs(std::span<const Real> d);

// Whether a Newton run has converged with residual max |d_j| at the velocity
// x: below the tolerance (a tolerance of 0 or less never converges), or
// within kNewtonRoundingSteps roundings of x's largest entry. In single
// precision a tolerance of 1e-6 lies at the rounding of velocities of a few
// m/s: once the direction is rounding noise of the factorisation it stops
// shrinking, and the humanoid's solves stepped on that noise for up to ten
// more steps (residuals 3e-5 to 2e-6) before one fell below 1e-6 by chance.
// In double precision the rounding floor lies far below any tolerance in use.
inline constexpr Real kNewtonRoundingSteps = 64;
bool newton_converged(Real residual, std::span<const Real> x, Real tol);

struct BoxRowResult {
  Real cost = 0, lambda = 0, weight = 0;
};
// A row whose impulse −D z is clamped into [lo, hi]; weight 0 when clamped.
BoxRowResult box_row(Real z, Real weight, Real lo, Real hi);

// The Newton view of one island's rows.
struct NewtonProblem {
  const UnilateralRows* uni = nullptr;
  const EqualityRows* eq = nullptr;
  const NewtonRowData* data = nullptr;

  std::size_t n_uni() const { return data->uni_weight.size(); }
  std::size_t n_eq() const { return data->eq_weight.size(); }
  // Contact of primary row p with values J_j x + o_j.
  ContactRows gather_contact_rows(std::uint64_t p, std::span<const Real> x) const;
  // The same from cached row values and rates: z_j + α ż_j (z_j alone when
  // `uni_rate` is empty).
  ContactRows gather_contact_rows_along(std::uint64_t p, std::span<const Real> uni_value,
                                        std::span<const Real> uni_rate, Real alpha) const;
  // Σ equality ½ D z² + each primary row's box or contact cost, z from x.
  Real constraint_cost_at(std::span<const Real> x) const;
  // The change of that cost from row values z to z + α ż, summed row by row
  // so that a change far below the rounding of the total is still resolved.
  Real constraint_cost_change(std::span<const Real> eq_value, std::span<const Real> eq_rate,
                              std::span<const Real> uni_value, std::span<const Real> uni_rate,
                              Real alpha) const;
  // The first and second derivatives of that cost along the rates at z + α ż:
  // Σ −λ_i ż_i and Σ ż_i² times each row's weight (ż_cᵀ H_c ż_c for a
  // contact in the cone regime, H_c its cone Hessian).
  std::pair<Real, Real> constraint_cost_slope(std::span<const Real> eq_value,
                                              std::span<const Real> eq_rate,
                                              std::span<const Real> uni_value,
                                              std::span<const Real> uni_rate, Real alpha) const;
};

// The step along a Newton direction d with slope s = g·d < 0, accepted when
// the cost change Δ(α) = α a + ½ α² b + constraint change ≤ 1e-4 α s, where
// a = d·H̃(x − v_free) and b = d·H̃d. The full step α = 1 is tried first. When
// it fails, the exact minimiser of Δ along d is tried next: Δ is convex and
// piecewise smooth, so that is the root of Δ', found by Newton steps on Δ'
// inside the bracket of its signs (regula falsi, then bisection, where a
// step leaves it) to |Δ'(α)| ≤ 0.01 |s|. Only then does backtracking halve α
// from 1/2 down to 1e-6. A contact that changes regime along d makes the full
// step overshoot; halving then took most of the Newton steps of a contact
// solve (the humanoid's took 5.5 on average, at α ≤ 1/4 mostly; with the
// exact minimiser 3.8, and the 100-row benchmark island 25 instead of 30).
// Tried before the full step, the exact minimiser was worse on stiff hard
// rows: it stops right at the row's kink, where the next Hessian leaves the
// row out, while the full step or a halved one lands inside it.
// The change is formed as such rather than as the difference of two totals:
// near the optimum the decrease lies below the rounding of the cost, and
// comparing totals then fails (or accepts) by rounding alone.
struct LineSearchResult {
  bool accepted = false;
  Real alpha = 0;
  Real change = 0;            // Δ(α) of the accepted step
  Real quadratic_change = 0;  // its α a + ½ α² b part
};
LineSearchResult newton_line_search(const NewtonProblem& p, Real slope, Real a, Real b,
                                    std::span<const Real> eq_value, std::span<const Real> eq_rate,
                                    std::span<const Real> uni_value,
                                    std::span<const Real> uni_rate);

}  // namespace kavelune_core::solver
