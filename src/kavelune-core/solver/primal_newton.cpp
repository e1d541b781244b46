#include "kavelune-core/solver/primal_newton.h"

#include <Eigen/Core>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "algebra-sparse/ops.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/solver/dense_newton_workspace.h"
#include "kavelune-core/solver/dump.h"
#include "kavelune-core/solver/mass_blocks.h"
#include "kavelune-core/solver/newton_cost.h"
#include "kavelune-core/solver/solve_clock.h"
#include "kavelune-core/solver/sparse_newton.h"

namespace kavelune_core::solver {

using kavel_utils::fatal;

bool newton_runs_sparse(std::uint8_t mode, std::uint64_t n, std::uint64_t m, std::uint64_t k) {
  return mode == kNewtonModeSparse ||
         dense_newton_workspace_bytes(n, m, k) > kNewtonWorkspaceBudget;
}

namespace {

using Mat = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
using Vec = Eigen::Matrix<Real, Eigen::Dynamic, 1>;

struct NewtonRun {
  std::uint64_t num_iter = 0;
  Real residual = std::numeric_limits<Real>::infinity();
  bool converged = false;
};

bool all_finite(std::span<const Real> d) {
  for (const Real v : d)
    if (!std::isfinite(v)) return false;
  return true;
}

void sub_row(std::span<Real> g, const algebra_sparse::SparseVector& row, Real lambda) {
  for (std::size_t a = 0; a < row.indices.size(); ++a) g[row.indices[a]] -= lambda * row.values[a];
}

// The dense Newton method over one workspace.
class DenseNewton {
 public:
  DenseNewton(DenseNewtonWorkspace& ws, const NewtonProblem& p, std::span<const Real> v_free)
      : ws_(ws), p_(p), v_free_(v_free), n_(ws.n) {}

  // From `start` (v_free for a cold start).
  NewtonRun run(std::span<const Real> start, std::uint64_t max_iter, Real tol);

 private:
  struct Update {
    Real f = 0, q = 0;
    bool unchanged = false;
  };
  Update update();
  void record_contact(std::uint64_t p, const ContactRows& c, const ConeEvaluation& e);
  bool hessian_unchanged() const;
  void assemble_recorded();
  std::array<algebra_sparse::SparseVector, kMaxContactDim> contact_rows(std::uint64_t p,
                                                                        std::size_t dim) const {
    std::array<algebra_sparse::SparseVector, kMaxContactDim> rows{};
    for (std::size_t j = 0; j < dim; ++j)
      rows[j] = p_.uni->J_uni.row(j == 0 ? p : p_.data->contact_tangents[p].rows[j - 1]);
    return rows;
  }
  std::uint64_t contact_row(std::uint64_t p, std::size_t j) const {
    return j == 0 ? p : p_.data->contact_tangents[p].rows[j - 1];
  }
  void lower_from_mass() {
    for (std::size_t c = 0; c < n_; ++c)
      for (std::size_t r = c; r < n_; ++r) ws_.hessian[r + c * n_] = ws_.mass[r + c * n_];
  }
  Eigen::Index N() const { return static_cast<Eigen::Index>(n_); }

  DenseNewtonWorkspace& ws_;
  const NewtonProblem& p_;
  std::span<const Real> v_free_;
  std::size_t n_;
};

void DenseNewton::record_contact(std::uint64_t p, const ContactRows& c, const ConeEvaluation& e) {
  ws_.row_state[p] = e.state;
  for (std::size_t j = 0; j < c.dim; ++j) {
    const std::uint64_t r = contact_row(p, j);
    ws_.row_state[r] = e.state;
    ws_.row_weight[r] = e.h(j, j);
  }
  if (e.state == kCone) ws_.cone_hessian[p] = e.hessian;
}

DenseNewton::Update DenseNewton::update() {
  const auto& eq = *p_.eq;
  const auto& uni = *p_.uni;
  const NewtonRowData& rd = *p_.data;
  if (!ws_.values_valid) {
    for (std::size_t i = 0; i < ws_.m; ++i)
      ws_.eq_value[i] = eq.J_eq.row(i).dot(ws_.x) + eq.eq_position_error[i];
    for (std::size_t i = 0; i < ws_.k; ++i)
      ws_.uni_value[i] = uni.J_uni.row(i).dot(ws_.x) + rd.uni_offset[i];
    ws_.values_valid = true;
  }
  for (std::size_t j = 0; j < n_; ++j) ws_.offset_velocity[j] = ws_.x[j] - v_free_[j];
  Eigen::Map<const Mat> mass(ws_.mass.data(), N(), N());
  Eigen::Map<const Vec> ov(ws_.offset_velocity.data(), N());
  Eigen::Map<Vec> mo(ws_.mass_offset.data(), N());
  mo.noalias() = mass * ov;
  ws_.gradient = ws_.mass_offset;
  Update u;
  u.q = Real(0.5) * ov.dot(mo);
  u.f = u.q;
  std::fill(ws_.eq_force.begin(), ws_.eq_force.end(), Real(0));
  std::fill(ws_.uni_force.begin(), ws_.uni_force.end(), Real(0));
  const bool small = !ws_.caches_factor();
  if (small) lower_from_mass();
  for (std::size_t i = 0; i < ws_.m; ++i) {
    const Real z = ws_.eq_value[i], d = rd.eq_weight[i];
    const Real lambda = -d * z;
    ws_.eq_force[i] = lambda;
    u.f += Real(0.5) * d * z * z;
    if (small) {
      accumulate_row(ws_.gradient, ws_.hessian, n_, eq.J_eq.row(i), lambda, d);
    } else {
      sub_row(ws_.gradient, eq.J_eq.row(i), lambda);
    }
  }
  for (const std::uint64_t p : rd.primary_rows) {
    if (rd.contact_tangents[p].count > 0) {
      const ContactRows c = p_.gather_contact_rows_along(p, ws_.uni_value, {}, 0);
      const ConeEvaluation e =
          evaluate_elliptic_contact(std::span(c.z).first(c.dim), std::span(c.weight).first(c.dim),
                                    std::span(c.mu).first(c.dim - 1));
      u.f += e.cost;
      const auto rows = contact_rows(p, c.dim);
      for (std::size_t j = 0; j < c.dim; ++j) ws_.uni_force[contact_row(p, j)] = e.impulse[j];
      if (e.state == kQuadratic) {
        for (std::size_t j = 0; j < c.dim; ++j) {
          if (small) {
            accumulate_row(ws_.gradient, ws_.hessian, n_, rows[j], e.impulse[j], c.weight[j]);
          } else {
            sub_row(ws_.gradient, rows[j], e.impulse[j]);
          }
        }
      } else if (e.state == kCone) {
        for (std::size_t j = 0; j < c.dim; ++j) sub_row(ws_.gradient, rows[j], e.impulse[j]);
        if (small) add_cone_hessian(ws_, ws_.hessian, std::span(rows).first(c.dim), e.hessian);
      }
      record_contact(p, c, e);
    } else {
      const BoxRowResult b = box_row(ws_.uni_value[p], rd.uni_weight[p],
                                     uni.uni_lambda_lower_bound[p], uni.uni_lambda_upper_bound[p]);
      ws_.uni_force[p] = b.lambda;
      u.f += b.cost;
      if (small) {
        accumulate_row(ws_.gradient, ws_.hessian, n_, uni.J_uni.row(p), b.lambda, b.weight);
      } else {
        sub_row(ws_.gradient, uni.J_uni.row(p), b.lambda);
      }
      ws_.row_weight[p] = b.weight;
      ws_.row_state[p] = b.weight != 0 ? kQuadratic : kSatisfied;
    }
  }
  if (!small) {
    if (hessian_unchanged()) {
      u.unchanged = true;
    } else {
      assemble_recorded();
    }
  }
  return u;
}

bool DenseNewton::hessian_unchanged() const {
  if (!(ws_.previous_states_recorded && ws_.factor_cache.valid)) return false;
  const NewtonRowData& rd = *p_.data;
  auto same = [&](std::uint64_t r) {
    return ws_.row_state[r] == ws_.previous_row_state[r] &&
           std::bit_cast<std::uint32_t>(float(ws_.row_weight[r])) ==
               std::bit_cast<std::uint32_t>(float(ws_.previous_row_weight[r]));
  };
  for (const std::uint64_t p : rd.primary_rows) {
    const std::size_t t = rd.contact_tangents[p].count;
    if (t > 0 && ws_.row_state[p] == kCone) return false;
    for (std::size_t j = 0; j <= t; ++j)
      if (!same(contact_row(p, j))) return false;
  }
  return true;
}

void DenseNewton::assemble_recorded() {
  const NewtonRowData& rd = *p_.data;
  lower_from_mass();
  for (std::size_t i = 0; i < ws_.m; ++i)
    add_row_outer_product(ws_.hessian, n_, p_.eq->J_eq.row(i), rd.eq_weight[i]);
  for (const std::uint64_t p : rd.primary_rows) {
    const std::size_t dim = std::size_t{rd.contact_tangents[p].count} + 1;
    if (dim > 1) {
      const auto rows = contact_rows(p, dim);
      if (ws_.row_state[p] == kCone) {
        add_cone_hessian(ws_, ws_.hessian, std::span(rows).first(dim), ws_.cone_hessian[p]);
      } else if (ws_.row_state[p] == kQuadratic) {
        for (std::size_t j = 0; j < dim; ++j)
          add_row_outer_product(ws_.hessian, n_, rows[j], ws_.row_weight[contact_row(p, j)]);
      }
    } else {
      add_row_outer_product(ws_.hessian, n_, p_.uni->J_uni.row(p), ws_.row_weight[p]);
    }
  }
  ws_.previous_row_weight = ws_.row_weight;
  ws_.previous_row_state = ws_.row_state;
  ws_.previous_states_recorded = true;
}

NewtonRun DenseNewton::run(std::span<const Real> start, std::uint64_t max_iter, Real tol) {
  NewtonRun r;
  ws_.x.assign(start.begin(), start.end());
  ws_.values_valid = false;
  ws_.factor_cache.valid = false;
  bool need_update = true;
  Update u;
  auto neg_gradient = [&] {
    for (std::size_t j = 0; j < n_; ++j) ws_.direction[j] = -ws_.gradient[j];
  };
  for (;;) {
    if (r.num_iter >= max_iter) {
      if (need_update) {
        u = update();
      } else {
        u.unchanged = true;
      }
      break;
    }
    if (need_update) {
      u = update();
    } else {
      u.unchanged = true;
    }
    if (!std::isfinite(u.f) || !all_finite(ws_.gradient)) {
      u = update();
      break;
    }
    neg_gradient();
    if (!solve_newton_direction(ws_, u.unchanged)) {
      u = update();
      break;
    }
    r.residual = max_abs(ws_.direction);
    if (newton_converged(r.residual, ws_.x, tol)) {
      r.converged = true;
      return r;
    }
    Eigen::Map<const Vec> g(ws_.gradient.data(), N()), d(ws_.direction.data(), N());
    const Real slope = g.dot(d);
    if (!(slope < 0 && std::isfinite(slope))) {
      u = update();
      break;
    }
    for (std::size_t i = 0; i < ws_.m; ++i)
      ws_.eq_value_rate[i] = p_.eq->J_eq.row(i).dot(ws_.direction);
    for (std::size_t i = 0; i < ws_.k; ++i)
      ws_.uni_value_rate[i] = p_.uni->J_uni.row(i).dot(ws_.direction);
    Eigen::Map<const Mat> mass(ws_.mass.data(), N(), N());
    Eigen::Map<Vec> md(ws_.mass_direction.data(), N());
    md.noalias() = mass * d;
    const Real a = d.dot(Eigen::Map<const Vec>(ws_.mass_offset.data(), N()));
    const Real b = d.dot(md);
    const LineSearchResult ls = newton_line_search(p_, slope, a, b, ws_.eq_value, ws_.eq_value_rate,
                                                   ws_.uni_value, ws_.uni_value_rate);
    if (!ls.accepted) {
      u = update();
      break;
    }
    const Real alpha = ls.alpha;
    for (std::size_t j = 0; j < n_; ++j) {
      ws_.x[j] += alpha * ws_.direction[j];
      ws_.offset_velocity[j] += alpha * ws_.direction[j];
      ws_.mass_offset[j] += alpha * ws_.mass_direction[j];
    }
    for (std::size_t i = 0; i < ws_.m; ++i) ws_.eq_value[i] += alpha * ws_.eq_value_rate[i];
    for (std::size_t i = 0; i < ws_.k; ++i) ws_.uni_value[i] += alpha * ws_.uni_value_rate[i];
    u.f = u.f + ls.change;
    u.q = u.q + ls.quadratic_change;
    need_update = true;
    ++r.num_iter;
  }
  neg_gradient();
  if (solve_newton_direction(ws_, u.unchanged)) {
    r.residual = max_abs(ws_.direction);
    r.converged = newton_converged(r.residual, ws_.x, tol);
  } else {
    r.converged = false;
  }
  return r;
}

// Pooled copies of the friction links in the dump's own record form.
struct DumpFrictionScratch {
  std::vector<DumpTangentFriction> links;
  void clear() { links.clear(); }
};

std::optional<SolverDump> begin_dump(const SolverInput& in, std::string_view backend,
                                     std::span<const Real> v_free, std::span<const Real> v_before,
                                     DumpFrictionScratch& scratch) {
  // Dumping is off in ordinary runs: skip gathering the views.
  if (!solver_dumps_enabled()) return std::nullopt;
  const DumpSolverOptions opts{in.options.max_iterations, in.options.tolerance,
                               in.options.relaxation, in.options.kind};
  const DumpBlockDiagonalView inv_h{in.mass_matrix.values, in.mass_matrix.block_row_offsets,
                                    in.mass_matrix.block_element_offsets};
  if (!in.rows) {
    return begin_solver_dump(backend, opts, in.dt, v_free, v_before, inv_h, nullptr, in.lambda,
                             in.eq_lambda);
  }
  const UnilateralRows& u = in.rows->unilateral;
  const EqualityRows& e = in.rows->equality;
  for (const TangentFriction& t : u.uni_tangent_friction)
    scratch.links.push_back({t.present, t.normal_jacobi_index, t.friction});
  auto csr = [](const algebra_sparse::CsrMatrix& m) {
    return DumpCsrView{m.row_offsets, m.col_indices, m.values, m.n_cols};
  };
  const DumpRowsView rows{csr(u.J_uni),
                          scratch.links,
                          u.uni_bounciness,
                          u.uni_position_error,
                          u.uni_inv_eff_mass_scale,
                          u.uni_inv_eff_mass_add,
                          u.uni_lambda_lower_bound,
                          u.uni_lambda_upper_bound,
                          csr(e.J_eq),
                          e.eq_position_error,
                          e.eq_inv_eff_mass_scale,
                          e.eq_inv_eff_mass_add};
  return begin_solver_dump(backend, opts, in.dt, v_free, v_before, inv_h, &rows, in.lambda,
                           in.eq_lambda);
}

struct NewtonEntryScratch {
  std::vector<Real> w, p, v_free, x, v_before, impulse, start;
  void clear() {}
};

bool all_finite_values(std::span<const Real> v) {
  for (const Real e : v)
    if (!std::isfinite(e)) return false;
  return true;
}

// The start of a Newton run: the velocity the warm-start impulses give,
// v_free + H̃⁻¹ (J_uᵀ λ + J_eᵀ λ_eq), where its cost is below that of v_free,
// else v_free. The objective is strictly convex, so the start changes the
// steps taken and not the minimiser they reach; from the previous step's
// impulses a settled contact island starts next to it, where from v_free
// every contact force has to be found again (the humanoid's solves took 10
// Newton steps on average from v_free). With x − v_free = H̃⁻¹ p the inertia
// term is ½ p · (x − v_free). `inv_h` holds the inverted mass blocks.
void newton_start(const SolverInput& in, const NewtonProblem& problem, std::span<const Real> v_free,
                  NewtonEntryScratch& s) {
  const std::size_t nv = v_free.size();
  s.start.assign(v_free.begin(), v_free.end());
  if (!all_finite_values(in.lambda) || !all_finite_values(in.eq_lambda)) return;
  bool any = false;
  for (const Real l : in.lambda) any = any || l != 0;
  for (const Real l : in.eq_lambda) any = any || l != 0;
  if (!any) return;
  s.impulse.assign(nv, 0);
  auto add_rows = [&](const algebra_sparse::CsrMatrix& j, std::span<const Real> lambda) {
    for (std::size_t i = 0; i < j.rows(); ++i) {
      if (lambda[i] == 0) continue;
      const algebra_sparse::SparseVector row = j.row(i);
      for (std::size_t a = 0; a < row.indices.size(); ++a)
        s.impulse[row.indices[a]] += row.values[a] * lambda[i];
    }
  };
  add_rows(in.rows->unilateral.J_uni, in.lambda);
  add_rows(in.rows->equality.J_eq, in.eq_lambda);
  s.x.assign(nv, 0);
  algebra_sparse::mul_vec(in.mass_matrix, s.impulse, s.x);
  Real inertia = 0;
  for (std::size_t j = 0; j < nv; ++j) inertia += s.impulse[j] * s.x[j];
  for (std::size_t j = 0; j < nv; ++j) s.x[j] += v_free[j];
  const Real warm = Real(0.5) * inertia + problem.constraint_cost_at(s.x);
  const Real cold = problem.constraint_cost_at(v_free);
  if (std::isfinite(warm) && warm < cold) s.start.assign(s.x.begin(), s.x.end());
}

}  // namespace

SolverOutput primal_newton_solve(SolverInput& in, std::uint8_t mode) {
  const auto start = SolveClock::now();
  in.validate();
  if (in.workspace_pool == nullptr) fatal("solver input without a workspace pool");
  kavel_utils::WorkspacePool& pool = *in.workspace_pool;
  const std::size_t nv = in.nv();
  const std::size_t m = in.rows ? in.rows->equality.row_count() : 0;
  const std::size_t k = in.rows ? in.rows->unilateral.row_count() : 0;
  const bool has_rows = m + k > 0;
  const bool sparse = has_rows && newton_runs_sparse(mode, nv, m, k);
  std::optional<kavel_utils::Pooled<DenseNewtonWorkspacePool>> dense_pool;
  std::optional<kavel_utils::Pooled<SparseNewtonWorkspacePool>> sparse_pool;
  if (has_rows) {
    if (sparse) {
      sparse_pool.emplace(pool.checkout<SparseNewtonWorkspacePool>());
    } else {
      dense_pool.emplace(pool.checkout<DenseNewtonWorkspacePool>());
    }
  }
  auto scratch = pool.checkout<NewtonEntryScratch>();
  NewtonEntryScratch& s = *scratch;

  // Free velocity, with the damped H̃ handed to the chosen method before the
  // blocks are inverted.
  s.w.assign(nv, 0);
  s.p.assign(nv, 0);
  s.v_free.assign(nv, 0);
  s.v_before.assign(in.v.begin(), in.v.end());
  damp_for_free_velocity(in, s.w, s.p);
  DenseNewtonWorkspace* ws = nullptr;
  if (sparse_pool) prepare_sparse_newton(**sparse_pool, nv, m, k, in.mass_matrix);
  if (dense_pool) {
    ws = &(*dense_pool)->get(nv, m, k);
    std::fill(ws->mass.begin(), ws->mass.end(), Real(0));
    const auto& h = in.mass_matrix;
    for (std::size_t b = 0; b < h.block_count(); ++b) {
      const std::size_t d = h.block_dim(b), r0 = h.block_row_offsets[b];
      std::span<const Real> blk = h.block(b);
      for (std::size_t c = 0; c < d; ++c)
        for (std::size_t r = 0; r < d; ++r) ws->mass[(r0 + r) + (r0 + c) * nv] = blk[r + c * d];
    }
  }
  finish_free_velocity(in, s.w, s.p, s.v_free);

  auto friction_scratch = pool.checkout<DumpFrictionScratch>();
  const std::string_view backend = sparse ? "primal_newton_sparse" : "primal_newton";
  const std::optional<SolverDump> dump = begin_dump(in, backend, s.v_free, in.v, *friction_scratch);

  NewtonRun run{0, 0, false};
  std::span<const Real> x = s.v_free;
  if (has_rows) {
    auto rows = pool.checkout<NewtonRowData>();
    prepare_newton_rows(*in.rows, in.mass_matrix, in.v, *rows);
    const NewtonProblem problem{&in.rows->unilateral, &in.rows->equality, &*rows};
    if (in.lambda.size() != k || in.eq_lambda.size() != m) {
      fatal("impulse vectors of {} and {} entries for {} and {} rows", in.lambda.size(),
            in.eq_lambda.size(), k, m);
    }
    newton_start(in, problem, s.v_free, s);
    if (sparse) {
      s.x.assign(s.start.begin(), s.start.end());
      const SparseNewtonResult r =
          solve_sparse_newton(**sparse_pool, s.v_free, problem, in.options.max_iterations,
                              in.options.tolerance, in.eq_lambda, in.lambda, s.x);
      run = {r.steps, r.residual, r.converged};
      x = s.x;
    } else {
      DenseNewton method(*ws, problem, s.v_free);
      run = method.run(s.start, in.options.max_iterations, in.options.tolerance);
      std::copy(ws->eq_force.begin(), ws->eq_force.end(), in.eq_lambda.begin());
      std::copy(ws->uni_force.begin(), ws->uni_force.end(), in.lambda.begin());
      x = ws->x;
    }
  }
  if (in.acceleration.size() != nv || x.size() != nv) fatal("velocity views of the wrong length");
  for (std::size_t j = 0; j < nv; ++j) {
    const Real old = in.v[j];
    in.v[j] = x[j];
    in.acceleration[j] = (x[j] - old) / in.dt;
  }
  SolverOutput out;
  const kavelune_core::IterResult res{run.num_iter, run.residual, !run.converged};
  if (m > 0) out.equality_iter_result = res;
  if (k > 0) out.unilateral_iter_result = res;
  out.n_eq = m;
  out.n_uni = k;
  out.thread_id = solving_thread_id();
  out.elapsed = SolveClock::now() - start;
  if (dump) {
    const auto& e = out.equality_iter_result;
    const auto& u = out.unilateral_iter_result;
    write_solver_dump(dump, DumpOutput{in.v,
                                       in.lambda,
                                       in.eq_lambda,
                                       {e.num_iter, e.residual, e.discoverage},
                                       {u.num_iter, u.residual, u.discoverage}});
  }
  return out;
}

}  // namespace kavelune_core::solver
