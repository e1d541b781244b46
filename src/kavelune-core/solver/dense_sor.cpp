#include "kavelune-core/solver/dense_sor.h"

#include <Eigen/Core>
#include <Eigen/LU>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "algebra-sparse/ops.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/solver/mass_blocks.h"
#include "linear-equation-solver/gauss_seidel.h"
#include "linear-equation-solver/lcp.h"

namespace kavelune_core::solver {

namespace les = linear_equation_solver;
using kavel_utils::fatal;
using Mat = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
using Vec = Eigen::Matrix<Real, Eigen::Dynamic, 1>;
using MatMap = Eigen::Map<Mat>;
using VecMap = Eigen::Map<Vec>;

namespace {

// The dense working set of one call; recycled through the pool so that a
// warmed-up thread allocates nothing.
struct DenseSorScratch {
  std::vector<Real> ju, je, jut, jet, mju, mje, a_uu, a_ee, a_ue, e_inv, t, lu, b_u, b_e, tmp_e,
      tmp_v, v_free, tol_u, tol_e, jv;
  std::vector<std::uint8_t> friction;
  std::vector<les::ResolvedBound> bounds;
  void reset() {}
};

MatMap sized(std::vector<Real>& buf, std::size_t rows, std::size_t cols) {
  buf.assign(rows * cols, Real(0));
  return MatMap(buf.data(), static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
}
VecMap sized(std::vector<Real>& buf, std::size_t n) {
  buf.assign(n, Real(0));
  return VecMap(buf.data(), static_cast<Eigen::Index>(n));
}

void to_dense_rows(const algebra_sparse::CsrMatrix& m, MatMap out) {
  for (std::size_t r = 0; r < m.rows(); ++r) {
    for (auto k = m.row_offsets[r]; k < m.row_offsets[r + 1]; ++k) {
      kavel_utils::check_index(m.col_indices[k], static_cast<std::size_t>(out.cols()),
                               "Jacobian column");
      out(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(m.col_indices[k])) = m.values[k];
    }
  }
}

// Copies the lower triangle onto the upper one: the products that form a
// Delassus matrix round its two triangles apart, and the sweeps read row i
// as column i.
void make_symmetric(MatMap a) {
  for (Eigen::Index c = 1; c < a.cols(); ++c)
    for (Eigen::Index r = 0; r < c; ++r) a(r, c) = a(c, r);
}

// The friction boxes and fixed bounds of the unilateral rows, resolved for
// the whole solve (the sweeps then skip the provider).
void resolve_bounds(const UnilateralRows& rows, std::vector<les::ResolvedBound>& out) {
  const std::size_t n = rows.row_count();
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const TangentFriction& t = rows.uni_tangent_friction[i];
    les::ResolvedBound& r = out[i];
    if (t.is_present()) {
      r.normal = t.normal_jacobi_index;
      r.mu = t.box_friction();
    } else {
      r.normal = les::ResolvedBound::kFixedBound;
      r.lo = rows.uni_lambda_lower_bound[i];
      r.hi = rows.uni_lambda_upper_bound[i];
    }
  }
}

IterResult to_core(const les::IterResult& r) {
  return {r.num_iter, r.residual, r.discoverage};
}

// A tangent row is boxed by ±mu times its normal row's current impulse.
class FrictionBoxBounds final : public les::LcpBounds {
 public:
  explicit FrictionBoxBounds(const UnilateralRows& rows) : rows_(rows) {}
  std::pair<Real, Real> bounds(std::size_t i, std::span<const Real> x) const override {
    const TangentFriction& t = rows_.uni_tangent_friction[i];
    if (t.is_present()) {
      kavel_utils::check_index(t.normal_jacobi_index, x.size(), "friction normal row");
      const Real n = x[t.normal_jacobi_index];
      const Real mu = t.box_friction();
      return {-n * mu, n * mu};
    }
    return {rows_.uni_lambda_lower_bound[i], rows_.uni_lambda_upper_bound[i]};
  }

 private:
  const UnilateralRows& rows_;
};

std::uint64_t this_thread_id() {
  return static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

// No rows: integrate the damped free motion, H̃ a = H a_applied + f − c − damping.
void solve_without_rows(SolverInput& in) {
  const std::size_t nv = in.nv();
  if (in.acceleration.size() != nv)
    fatal("acceleration of {} entries for {} dofs", in.acceleration.size(), nv);
  algebra_sparse::mul_vec(in.mass_matrix, in.applied_acceleration, in.acceleration);
  for (std::size_t k = 0; k < nv; ++k) {
    in.acceleration[k] = (in.applied_force[k] - in.bias_force[k]) + in.acceleration[k];
  }
  if (in.relative_dof_damping) {
    apply_relative_damping_with_rhs(in.mass_matrix, *in.relative_dof_damping, in.dt, in.v,
                                    in.acceleration);
  }
  if (in.damping_jacobians.count() > 0) {
    apply_damping_jacobians_with_rhs(in.mass_matrix, in.etree_parents, in.damping_jacobians, in.dt,
                                     in.v, in.acceleration);
  }
  solve_mass_blocks(in.mass_matrix, in.etree_parents, *in.workspace_pool, in.acceleration);
  for (std::size_t k = 0; k < nv; ++k) in.v[k] = in.acceleration[k] * in.dt + in.v[k];
}

}  // namespace

void row_tolerances(std::span<const Real> m, std::size_t rows, Real tolerance,
                    std::span<Real> out) {
  if (m.size() != rows * rows || out.size() != rows) {
    fatal("row tolerances of a {}-entry matrix for {} rows", m.size(), rows);
  }
  for (std::size_t i = 0; i < rows; ++i) {
    Real mx = 0;
    for (std::size_t j = 0; j < rows; ++j) {
      const Real a = std::fabs(m[j + i * rows]);
      if (a > mx) mx = a;
    }
    out[i] = mx == 0 ? std::numeric_limits<Real>::infinity() : tolerance / mx;
  }
}

bool exact_inverse(std::span<const Real> a, std::size_t n, std::span<Real> out,
                   std::span<Real> scratch) {
  if (a.size() != n * n || out.size() != n * n || scratch.size() != n * n) {
    fatal("inverse of a {}-entry matrix of dimension {}", a.size(), n);
  }
  const auto N = static_cast<Eigen::Index>(n);
  Eigen::Map<const Mat> am(a.data(), N, N);
  MatMap om(out.data(), N, N);
  if (n <= 4) {
    // Small sizes: explicit cofactors, singular exactly when det == 0.
    if (am.determinant() == 0) return false;
    om = am.inverse();
    return true;
  }
  // LU with partial pivoting, Gauss-Jordan on [A | I].
  MatMap lu(scratch.data(), N, N);
  lu = am;
  om.setIdentity();
  for (Eigen::Index c = 0; c < N; ++c) {
    Eigen::Index piv = c;
    for (Eigen::Index r = c + 1; r < N; ++r) {
      if (std::fabs(lu(r, c)) > std::fabs(lu(piv, c))) piv = r;
    }
    if (lu(piv, c) == 0) return false;
    if (piv != c) {
      lu.row(piv).swap(lu.row(c));
      om.row(piv).swap(om.row(c));
    }
    const Real p = lu(c, c);
    for (Eigen::Index r = 0; r < N; ++r) {
      if (r == c) continue;
      const Real f = lu(r, c) / p;
      if (f == 0) continue;
      lu.row(r) -= f * lu.row(c);
      om.row(r) -= f * om.row(c);
    }
    lu.row(c) /= p;
    om.row(c) /= p;
  }
  return true;
}

SolverOutput solve_dense_sor(SolverInput& in) {
  const auto start = std::chrono::steady_clock::now();
  in.validate();
  if (in.workspace_pool == nullptr) fatal("solver input without a workspace pool");
  const std::size_t nv = in.nv();
  const std::size_t n_uni = in.rows ? in.rows->unilateral.row_count() : 0;
  const std::size_t n_eq = in.rows ? in.rows->equality.row_count() : 0;
  SolverOutput out;
  out.n_uni = n_uni;
  out.n_eq = n_eq;
  if (in.v.size() != nv || in.acceleration.size() != nv)
    fatal("velocity views of the wrong length");

  if (n_uni + n_eq == 0) {
    solve_without_rows(in);
  } else {
    const UnilateralRows& uni = in.rows->unilateral;
    const EqualityRows& eq = in.rows->equality;
    auto scratch = in.workspace_pool->checkout<DenseSorScratch>();
    DenseSorScratch& s = *scratch;
    VecMap v_free = sized(s.v_free, nv);
    free_velocity(in, s.v_free);
    const VecMap v_start(in.v.data(), static_cast<Eigen::Index>(nv));

    MatMap ju = sized(s.ju, n_uni, nv), je = sized(s.je, n_eq, nv);
    to_dense_rows(uni.J_uni, ju);
    to_dense_rows(eq.J_eq, je);
    MatMap jut = sized(s.jut, nv, n_uni), jet = sized(s.jet, nv, n_eq);
    jut = ju.transpose();
    jet = je.transpose();
    MatMap mju = sized(s.mju, nv, n_uni), mje = sized(s.mje, nv, n_eq);
    algebra_sparse::mul_dense_into(in.mass_matrix, {s.jut.data(), nv, n_uni, nv},
                                   {s.mju.data(), nv, n_uni, nv});
    algebra_sparse::mul_dense_into(in.mass_matrix, {s.jet.data(), nv, n_eq, nv},
                                   {s.mje.data(), nv, n_eq, nv});

    MatMap a_ee = sized(s.a_ee, n_eq, n_eq);
    if (n_eq > 0) {
      a_ee.noalias() = je * mje;
      regularise_diagonal(s.a_ee, n_eq, n_eq, eq.eq_inv_eff_mass_scale, eq.eq_inv_eff_mass_add);
      make_symmetric(a_ee);
    }
    const FrictionBoxBounds bounds(uni);
    // A non-finite warm start never seeds a solve.
    les::reset_non_finite(in.lambda);
    les::reset_non_finite(in.eq_lambda);

    if (n_uni > 0) {
      MatMap a_uu = sized(s.a_uu, n_uni, n_uni);
      VecMap b_u = sized(s.b_u, n_uni);
      a_uu.noalias() = ju * mju;
      b_u.noalias() = ju * v_free;
      if (n_eq > 0) {
        MatMap a_ue = sized(s.a_ue, n_uni, n_eq);
        a_ue.noalias() = ju * mje;
        MatMap e_inv = sized(s.e_inv, n_eq, n_eq);
        s.lu.assign(n_eq * n_eq, 0);
        if (!exact_inverse(s.a_ee, n_eq, s.e_inv, s.lu)) fatal("inverse failed");
        MatMap t = sized(s.t, n_uni, n_eq);
        t.noalias() = a_ue * e_inv;
        a_uu.noalias() -= t * a_ue.transpose();
        VecMap b_e = sized(s.b_e, n_eq);
        b_e.noalias() = je * v_free;
        for (std::size_t i = 0; i < n_eq; ++i) s.b_e[i] += eq.eq_position_error[i];
        VecMap tmp_e = sized(s.tmp_e, n_eq);
        tmp_e.noalias() = e_inv * b_e;
        b_u.noalias() -= a_ue * tmp_e;
      }
      s.tol_u.assign(n_uni, 0);
      row_tolerances(s.a_uu, n_uni, in.options.tolerance, s.tol_u);
      regularise_diagonal(s.a_uu, n_uni, n_uni, uni.uni_inv_eff_mass_scale,
                          uni.uni_inv_eff_mass_add);
      make_symmetric(a_uu);
      VecMap jv = sized(s.jv, n_uni);
      jv.noalias() = ju * v_start;
      for (std::size_t i = 0; i < n_uni; ++i) {
        s.b_u[i] = s.b_u[i] + uni.uni_position_error[i];
        s.b_u[i] = s.b_u[i] + uni.uni_bounciness[i] * s.jv[i];
      }
      les::LcpProblem p(a_uu, s.b_u, in.lambda, bounds, s.tol_u);
      p.relative_tolerance = in.options.tolerance;
      resolve_bounds(uni, s.bounds);
      if (les::resolved_bounds_sound(s.bounds)) p.resolved = s.bounds;
      const auto max_it = in.options.max_iterations;
      les::IterResult r;
      switch (in.options.kind) {
        case SolverKind::PGS:
          r = les::iterate_sweeps(
              p, [&](std::uint64_t k) { return les::pgs_sweep(p, k); }, max_it);
          break;
        case SolverKind::PVSOR: {
          s.friction.resize(n_uni);
          for (std::size_t i = 0; i < n_uni; ++i) {
            s.friction[i] = uni.uni_tangent_friction[i].is_present() ? 1 : 0;
          }
          r = les::iterate_sweeps(
              p, [&](std::uint64_t k) { return les::pvsor_sweep(p, s.friction, k); }, max_it);
          break;
        }
        case SolverKind::PSOR: {
          const Real w = in.options.relaxation;
          les::check_relaxation(w);
          r = les::iterate_sweeps(
              p, [&](std::uint64_t k) { return les::psor_sweep(p, w, k); }, max_it);
          break;
        }
        case SolverKind::Newton:
          fatal("Newton must be dispatched before the dense PGS backend");
      }
      out.unilateral_iter_result = to_core(r);
    }

    if (n_eq > 0) {
      VecMap b_e = sized(s.b_e, n_eq);
      b_e.noalias() = je * v_free;
      for (std::size_t i = 0; i < n_eq; ++i) s.b_e[i] += eq.eq_position_error[i];
      if (n_uni > 0) {
        const VecMap lam(in.lambda.data(), static_cast<Eigen::Index>(n_uni));
        VecMap tmp_v = sized(s.tmp_v, nv);
        tmp_v.noalias() = mju * lam;
        b_e.noalias() += je * tmp_v;
      }
      s.tol_e.assign(n_eq, 0);
      row_tolerances(s.a_ee, n_eq, in.options.tolerance, s.tol_e);
      const les::IterResult r = les::drive_sweeps(
          [&](std::uint64_t k) {
            return les::gauss_seidel_solve(a_ee, s.b_e, in.eq_lambda, s.tol_e, k,
                                           in.options.tolerance);
          },
          in.options.max_iterations);
      out.equality_iter_result = to_core(r);
    }

    // v' = v_free + H̃⁻¹ (J_uᵀ λ + J_eᵀ λ_eq); acceleration = (v' − v) / dt.
    VecMap v_new = sized(s.tmp_v, nv);
    v_new = v_free;
    if (n_uni > 0)
      v_new.noalias() += mju * VecMap(in.lambda.data(), static_cast<Eigen::Index>(n_uni));
    if (n_eq > 0)
      v_new.noalias() += mje * VecMap(in.eq_lambda.data(), static_cast<Eigen::Index>(n_eq));
    for (std::size_t k = 0; k < nv; ++k) {
      in.acceleration[k] = (s.tmp_v[k] - in.v[k]) / in.dt;
      in.v[k] = s.tmp_v[k];
    }
  }
  out.thread_id = this_thread_id();
  out.elapsed = std::chrono::steady_clock::now() - start;
  return out;
}

}  // namespace kavelune_core::solver
