#include "kavelune-core/solver/dense_newton_workspace.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <limits>

#include "kavel-utils/fatal.h"
#include "kavelune-core/solver/newton_cost.h"

namespace kavelune_core::solver {

using kavel_utils::fatal;

namespace {

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

}  // namespace

std::uint64_t dense_newton_workspace_bytes(std::uint64_t n, std::uint64_t m, std::uint64_t k) {
  const std::uint64_t n2 = sat_mul(n, n);
  std::uint64_t floats = sat_add(sat_add(sat_mul(2, n2), sat_mul(6, n)), sat_add(m, k));
  std::uint64_t b = sat_mul(4, floats);
  b = sat_add(b, sat_mul(10, k));
  b = sat_add(b, sat_mul(144, k));
  b = sat_add(b, sat_mul(8, sat_add(m, k)));
  b = sat_add(b, sat_mul(57, n));
  if (n >= kFactorCacheMinDofs) b = sat_add(b, sat_mul(8, n2));
  return b;
}

DenseNewtonWorkspace::DenseNewtonWorkspace(std::size_t n_, std::size_t m_, std::size_t k_) {
  reshape(n_, m_, k_);
}

void DenseNewtonWorkspace::reshape(std::size_t n_, std::size_t m_, std::size_t k_) {
  n = n_;
  m = m_;
  k = k_;
  capacity_n = std::max(capacity_n, n);
  capacity_m = std::max(capacity_m, m);
  capacity_k = std::max(capacity_k, k);
  mass.assign(n * n, 0);
  hessian.assign(n * n, 0);
  for (auto* v : {&x, &gradient, &direction, &offset_velocity, &mass_offset, &mass_direction})
    v->assign(n, 0);
  eq_force.assign(m, 0);
  eq_value.assign(m, 0);
  eq_value_rate.assign(m, 0);
  for (auto* v : {&uni_force, &row_weight, &previous_row_weight, &uni_value, &uni_value_rate})
    v->assign(k, 0);
  row_state.assign(k, 0);
  previous_row_state.assign(k, 0);
  cone_hessian.assign(k, std::array<Real, 36>{});
  contact_jacobian.assign(6 * n, 0);
  weighted_jacobian.assign(6 * n, 0);
  touched_columns.clear();
  touched_columns.reserve(capacity_n);
  column_touched.assign(n, 0);
  if (caches_factor()) {
    factor_cache.factored_matrix.assign(n * n, 0);
    factor_cache.factor.assign(n * n, 0);
  } else {
    factor_cache.factored_matrix.clear();
    factor_cache.factor.clear();
  }
  factor_cache.valid = false;
  values_valid = false;
  previous_states_recorded = false;
  estimated_bytes =
      std::max(estimated_bytes, dense_newton_workspace_bytes(capacity_n, capacity_m, capacity_k));
}

DenseNewtonWorkspace& DenseNewtonWorkspacePool::get(std::size_t n, std::size_t m, std::size_t k) {
  if (!(n > 0)) fatal("assertion failed: num_dof > 0");
  clock_ = sat_add(clock_, 1);
  max_n_ = std::max(max_n_, n);
  max_m_ = std::max(max_m_, m);
  max_k_ = std::max(max_k_, k);
  for (auto& w : workspaces_) {
    if (w->n == n && w->m == m && w->k == k) {
      w->last_used = clock_;
      return *w;
    }
  }
  DenseNewtonWorkspace* roomy = nullptr;
  for (auto& w : workspaces_) {
    if (w->fits(n, m, k) && (roomy == nullptr || w->last_used < roomy->last_used)) roomy = w.get();
  }
  if (roomy != nullptr) {
    roomy->reshape(n, m, k);
    roomy->last_used = clock_;
    return *roomy;
  }
  const std::uint64_t c = dense_newton_workspace_bytes(max_n_, max_m_, max_k_);
  while (sat_add(total_bytes_, c) > kNewtonWorkspaceBudget && !workspaces_.empty())
    evict_least_recent(workspaces_, total_bytes_, &DenseNewtonWorkspace::estimated_bytes);
  auto w = std::make_unique<DenseNewtonWorkspace>(max_n_, max_m_, max_k_);
  w->reshape(n, m, k);
  w->last_used = clock_;
  total_bytes_ = sat_add(total_bytes_, w->estimated_bytes);
  workspaces_.push_back(std::move(w));
  return *workspaces_.back();
}

void add_row_outer_product(std::span<Real> h, std::size_t n,
                           const algebra_sparse::SparseVector& row, Real w) {
  if (w == 0) return;
  const std::size_t p = row.indices.size();
  for (std::size_t a = 0; a < p; ++a) {
    const std::size_t ca = row.indices[a];
    const Real va = row.values[a] * w;
    for (std::size_t b = a; b < p; ++b) h[row.indices[b] + ca * n] += va * row.values[b];
  }
}

void accumulate_row(std::span<Real> gradient, std::span<Real> h, std::size_t n,
                    const algebra_sparse::SparseVector& row, Real lambda, Real w) {
  for (std::size_t a = 0; a < row.indices.size(); ++a)
    gradient[row.indices[a]] -= lambda * row.values[a];
  if (w != 0) add_row_outer_product(h, n, row, w);
}

void add_cone_hessian(DenseNewtonWorkspace& ws, std::span<Real> h,
                      std::span<const algebra_sparse::SparseVector> rows,
                      const std::array<Real, 36>& block) {
  const std::size_t d = rows.size(), n = ws.n;
  auto& touched = ws.touched_columns;
  touched.clear();
  for (std::size_t j = 0; j < d; ++j) {
    for (std::size_t e = 0; e < rows[j].indices.size(); ++e) {
      const std::size_t c = rows[j].indices[e];
      kavel_utils::check_index(c, n, "contact column");
      if (!ws.column_touched[c]) {
        ws.column_touched[c] = 1;
        touched.push_back(c);
        for (std::size_t r = 0; r < d; ++r) ws.contact_jacobian[r + 6 * c] = 0;
      }
      ws.contact_jacobian[j + 6 * c] = rows[j].values[e];
    }
  }
  sort_dofs(touched);
  for (const std::uint64_t c : touched) {
    for (std::size_t i = 0; i < d; ++i) {
      Real s = 0;
      for (std::size_t j = 0; j < d; ++j) s += block[i + 6 * j] * ws.contact_jacobian[j + 6 * c];
      ws.weighted_jacobian[i + 6 * c] = s;
    }
  }
  for (std::size_t ia = 0; ia < touched.size(); ++ia) {
    const std::uint64_t a = touched[ia];
    for (std::size_t ib = ia; ib < touched.size(); ++ib) {
      const std::uint64_t b = touched[ib];
      Real s = 0;
      for (std::size_t i = 0; i < d; ++i)
        s += ws.contact_jacobian[i + 6 * b] * ws.weighted_jacobian[i + 6 * a];
      h[b + a * n] += s;
    }
  }
  for (const std::uint64_t c : touched) ws.column_touched[c] = 0;
}

namespace {

using Mat = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
using Vec = Eigen::Matrix<Real, Eigen::Dynamic, 1>;

bool lower_equal(const std::vector<Real>& a, const std::vector<Real>& b, std::size_t n) {
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t r = c; r < n; ++r)
      if (!(a[r + c * n] == b[r + c * n])) return false;
  return true;
}

}  // namespace

bool solve_newton_direction(DenseNewtonWorkspace& ws, bool unchanged) {
  const std::size_t n = ws.n;
  const auto N = static_cast<Eigen::Index>(n);
  FactorCache& fc = ws.factor_cache;
  const bool cache = ws.caches_factor();
  const std::vector<Real>* l = nullptr;
  if (cache && fc.valid && (unchanged || lower_equal(ws.hessian, fc.factored_matrix, n))) {
    l = &fc.factor;
  } else {
    if (cache) {
      for (std::size_t c = 0; c < n; ++c)
        for (std::size_t r = c; r < n; ++r) fc.factored_matrix[r + c * n] = ws.hessian[r + c * n];
      fc.valid = false;
    }
    Eigen::Map<Mat> hm(ws.hessian.data(), N, N);
    Eigen::LLT<Eigen::Ref<Mat>, Eigen::Lower> llt(hm);
    if (llt.info() != Eigen::Success) {
      std::fill(ws.hessian.begin(), ws.hessian.end(), Real(0));
      return false;
    }
    if (cache) {
      std::swap(fc.factor, ws.hessian);
      fc.valid = true;
      l = &fc.factor;
    } else {
      l = &ws.hessian;
    }
  }
  Eigen::Map<const Mat> lm(l->data(), N, N);
  Eigen::Map<Vec> d(ws.direction.data(), N);
  lm.triangularView<Eigen::Lower>().solveInPlace(d);
  lm.triangularView<Eigen::Lower>().adjoint().solveInPlace(d);
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(ws.direction[i])) return false;
  return true;
}

}  // namespace kavelune_core::solver
