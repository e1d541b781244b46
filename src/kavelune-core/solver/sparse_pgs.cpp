#include "kavelune-core/solver/sparse_pgs.h"

#include <algorithm>
#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/solver/mass_blocks.h"
#include "kavelune-core/solver/solve_clock.h"
#include "linear-equation-solver/lcp.h"

namespace kavelune_core::solver {

using kavel_utils::check_index;
using kavel_utils::fatal;

kavel_utils::Pooled<ResponseRows> build_response_rows(const algebra_sparse::BlockDiagonal& h_inv,
                                                      const algebra_sparse::CsrMatrix& j,
                                                      std::span<Real> diag,
                                                      kavel_utils::WorkspacePool& pool) {
  const std::size_t n = j.rows();
  if (diag.size() != n) fatal("response diagonal of {} entries for {} rows", diag.size(), n);
  auto w = pool.checkout<ResponseRows>();
  w->row_offsets.reserve(n + 1);
  w->col_indices.reserve(16 * n);
  w->values.reserve(16 * n);
  w->row_offsets.push_back(0);
  for (std::size_t i = 0; i < n; ++i) {
    const algebra_sparse::SparseVector row = j.row(i);
    const std::size_t row_start = w->col_indices.size();
    std::size_t k = 0;
    while (k < row.indices.size()) {
      const uint64_t b = [&] {
        check_index(row.indices[k], h_inv.row_block.size(), "Jacobian column");
        return h_inv.row_block[row.indices[k]];
      }();
      const uint64_t g0 = h_inv.block_row_offsets[b], g1 = h_inv.block_row_offsets[b + 1];
      const std::size_t d = g1 - g0;
      std::span<const Real> inv = h_inv.block(b);
      w->scratch.assign(d, Real(0));
      for (; k < row.indices.size() && row.indices[k] < g1; ++k) {
        const uint64_t c = row.indices[k];
        if (c < g0) fatal("Jacobian columns of row {} are not ascending", i);
        const Real x = row.values[k];
        const Real* col = inv.data() + (c - g0) * d;
        for (std::size_t r = 0; r < d; ++r) w->scratch[r] += x * col[r];
      }
      for (std::size_t r = 0; r < d; ++r) {
        if (w->scratch[r] != 0) {  // a NaN is kept
          w->col_indices.push_back(g0 + r);
          w->values.push_back(w->scratch[r]);
        }
      }
    }
    w->row_offsets.push_back(w->col_indices.size());
    // a_ii over the common columns of J_i and W_i.
    Real a = 0;
    std::size_t p = 0, q = row_start;
    const std::size_t q_end = w->col_indices.size();
    while (p < row.indices.size() && q < q_end) {
      if (row.indices[p] < w->col_indices[q]) {
        ++p;
      } else if (w->col_indices[q] < row.indices[p]) {
        ++q;
      } else {
        a += row.values[p] * w->values[q];
        ++p, ++q;
      }
    }
    diag[i] = a;
  }
  return w;
}

void apply_impulses(const ResponseRows& w, std::span<const Real> impulses,
                    std::span<Real> velocity) {
  if (impulses.size() != w.rows()) {
    fatal("{} impulses for {} response rows", impulses.size(), w.rows());
  }
  for (std::size_t i = 0; i < w.rows(); ++i) {
    const Real l = impulses[i];
    if (l == 0) continue;
    for (uint64_t k = w.row_offsets[i]; k < w.row_offsets[i + 1]; ++k) {
      check_index(w.col_indices[k], velocity.size(), "response column");
      velocity[w.col_indices[k]] += w.values[k] * l;
    }
  }
}

namespace {

// velocity += delta·W_i for one row.
void add_row(const ResponseRows& w, std::size_t i, Real delta, std::span<Real> u) {
  for (uint64_t k = w.row_offsets[i]; k < w.row_offsets[i + 1]; ++k)
    u[w.col_indices[k]] += w.values[k] * delta;
}

// Impulse bounds of unilateral row i: a friction row is boxed by ±μ times its
// normal row's current impulse.
std::pair<Real, Real> row_bounds(const UnilateralRows& uni, std::span<const Real> lambda,
                                 std::size_t i) {
  const TangentFriction& t = uni.uni_tangent_friction[i];
  Real lo, hi;
  if (t.is_present()) {
    check_index(t.normal_jacobi_index, lambda.size(), "friction normal row");
    const Real n = lambda[t.normal_jacobi_index];
    lo = -n * t.box_friction();
    hi = n * t.box_friction();
  } else {
    lo = uni.uni_lambda_lower_bound[i];
    hi = uni.uni_lambda_upper_bound[i];
  }
  if (!(lo <= hi))
    fatal("invalid impulse bounds of unilateral row {}: lower {} upper {}", i, lo, hi);
  return {lo, hi};
}

Real omega(SolverKind kind, Real relaxation, const TangentFriction& t) {
  switch (kind) {
    case SolverKind::PGS:
      return 1;
    case SolverKind::PVSOR:
      return t.is_present() ? Real(1) : Real(0.5);
    case SolverKind::PSOR:
      return relaxation;
    case SolverKind::Newton:
      break;
  }
  fatal("Newton must be dispatched before the sparse PGS backend");
}

}  // namespace

SolverOutput solve_sparse(SolverInput& in) {
  const auto start = SolveClock::now();
  in.validate();
  if (in.options.kind == SolverKind::Newton) {
    fatal("Newton must be dispatched before the sparse PGS backend");
  }
  if (in.workspace_pool == nullptr) fatal("solver input without a workspace pool");
  kavel_utils::WorkspacePool& pool = *in.workspace_pool;
  const std::size_t nv = in.nv();
  SolverOutput out;
  auto ws = pool.checkout<SparsePgsWorkspace>();
  ws->v_free.assign(nv, Real(0));
  free_velocity(in, ws->v_free);
  std::span<Real> u = ws->v_free;  // the current velocity, starting at v_free

  if (in.rows) {
    const UnilateralRows& uni = in.rows->unilateral;
    const EqualityRows& eq = in.rows->equality;
    const std::size_t n_uni = uni.row_count(), n_eq = eq.row_count();
    out.n_uni = n_uni;
    out.n_eq = n_eq;
    if (in.lambda.size() != n_uni || in.eq_lambda.size() != n_eq) {
      fatal("impulse vectors of {} and {} entries for {} and {} rows", in.lambda.size(),
            in.eq_lambda.size(), n_uni, n_eq);
    }
    SparsePgsWorkspace& s = *ws;
    s.a_eq.assign(n_eq, 0);
    s.d_eq.assign(n_eq, 0);
    s.a_uni.assign(n_uni, 0);
    s.d_uni.assign(n_uni, 0);
    s.b_uni.assign(n_uni, 0);
    auto w_eq = build_response_rows(in.mass_matrix, eq.J_eq, s.a_eq, pool);
    for (std::size_t i = 0; i < n_eq; ++i)
      s.d_eq[i] = s.a_eq[i] * eq.eq_inv_eff_mass_scale[i] + eq.eq_inv_eff_mass_add[i];
    auto w_uni = build_response_rows(in.mass_matrix, uni.J_uni, s.a_uni, pool);
    for (std::size_t i = 0; i < n_uni; ++i) {
      s.d_uni[i] = s.a_uni[i] * uni.uni_inv_eff_mass_scale[i] + uni.uni_inv_eff_mass_add[i];
      s.b_uni[i] = uni.uni_bounciness[i] * uni.J_uni.row(i).dot(in.v);
    }

    // Warm start: a non-finite impulse never seeds a solve; the rest are
    // projected in row order (a friction row sees its projected normal).
    for (Real& l : in.lambda)
      if (!std::isfinite(l)) l = 0;
    for (Real& l : in.eq_lambda)
      if (!std::isfinite(l)) l = 0;
    for (std::size_t i = 0; i < n_uni; ++i) {
      const auto [lo, hi] = row_bounds(uni, in.lambda, i);
      in.lambda[i] = std::min(hi, std::max(lo, in.lambda[i]));
    }
    apply_impulses(*w_eq, in.eq_lambda, u);
    apply_impulses(*w_uni, in.lambda, u);

    const Real tol = in.options.tolerance;
    const uint64_t max_it = in.options.max_iterations;
    uint64_t k = 0;
    Real eq_res = 0, uni_res = 0;
    bool eq_conv = false, uni_conv = false, diverged = false;
    while (max_it > 0) {
      ++k;
      bool eq_ok = true, uni_ok = true;
      Real eq_max = 0, uni_max = 0;
      // The relative stop rule of the dense sweeps (lcp.h), per row kind.
      Real eq_change = 0, eq_size = 0, uni_change = 0, uni_size = 0;
      for (std::size_t i = 0; i < n_eq && !diverged; ++i) {
        const Real sv = eq.J_eq.row(i).dot(u);
        const Real old = in.eq_lambda[i];
        const Real nw = (s.a_eq[i] * old - eq.eq_position_error[i] - sv) / s.d_eq[i];
        if (!std::isfinite(nw)) {
          diverged = true;
          break;
        }
        in.eq_lambda[i] = nw;
        const Real delta = nw - old, ad = std::fabs(delta);
        if (ad > tol / s.d_eq[i]) eq_ok = false;
        eq_change += s.d_eq[i] * (ad * ad);
        eq_size += s.d_eq[i] * (nw * nw);
        if (ad > Real(1e-12)) add_row(*w_eq, i, delta, u);
        if (ad > eq_max) eq_max = ad;
      }
      for (std::size_t i = 0; i < n_uni && !diverged; ++i) {
        const Real sv = uni.J_uni.row(i).dot(u);
        const Real old = in.lambda[i];
        const auto [lo, hi] = row_bounds(uni, in.lambda, i);
        const Real gs =
            (s.a_uni[i] * old - (uni.uni_position_error[i] + s.b_uni[i]) - sv) / s.d_uni[i];
        const Real w = omega(in.options.kind, in.options.relaxation, uni.uni_tangent_friction[i]);
        const Real nw = std::min(hi, std::max(lo, old + w * (gs - old)));
        if (!std::isfinite(gs) || !std::isfinite(nw)) {
          diverged = true;
          break;
        }
        in.lambda[i] = nw;
        const Real delta = nw - old, ad = std::fabs(delta);
        if (ad > tol / s.d_uni[i]) uni_ok = false;
        uni_change += s.d_uni[i] * (ad * ad);
        uni_size += s.d_uni[i] * (nw * nw);
        if (ad > Real(1e-12)) add_row(*w_uni, i, delta, u);
        if (ad > uni_max) uni_max = ad;
      }
      if (diverged) break;  // the residuals stay those of the iteration before
      const Real ratio = linear_equation_solver::relative_stop_ratio(tol);
      eq_ok = eq_ok || (tol > 0 && eq_change <= ratio * eq_size);
      uni_ok = uni_ok || (tol > 0 && uni_change <= ratio * uni_size);
      eq_res = eq_max;
      uni_res = uni_max;
      eq_conv = eq_ok;
      uni_conv = uni_ok;
      if ((eq_ok && uni_ok) || k == max_it) break;
    }
    if (diverged) eq_conv = uni_conv = false;
    out.equality_iter_result = {k, eq_res, n_eq > 0 && !eq_conv};
    out.unilateral_iter_result = {k, uni_res, n_uni > 0 && !uni_conv};
  }

  if (in.acceleration.size() != nv || in.v.size() != nv)
    fatal("velocity views of the wrong length");
  for (std::size_t j = 0; j < nv; ++j) {
    in.acceleration[j] = (u[j] - in.v[j]) / in.dt;
    in.v[j] = u[j];
  }
  out.thread_id = solving_thread_id();
  out.elapsed = SolveClock::now() - start;
  return out;
}

}  // namespace kavelune_core::solver
