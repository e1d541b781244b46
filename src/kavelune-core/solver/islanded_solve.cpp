#include "kavelune-core/solver/islanded_solve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "brevant-parallel/fork_join.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/solver/dense_sor.h"
#include "kavelune-core/solver/primal_newton.h"
#include "kavelune-core/solver/sparse_pgs.h"

namespace kavelune_core::solver {

using kavel_utils::fatal;

SolverBackend parse_solver_backend(const char* value) {
  if (value == nullptr) return SolverBackend::Auto;
  if (std::strcmp(value, "sparse") == 0) return SolverBackend::Sparse;
  if (std::strcmp(value, "dense") == 0) return SolverBackend::Dense;
  return SolverBackend::Auto;
}

SolverBackend solver_backend_from_env() {
  return parse_solver_backend(std::getenv("KAVELUNE_SOLVER_BACKEND"));
}

void SolveConstraintsReport::reset_summary() {
  num_islands = max_island_rows = num_unilateral_rows = num_equality_rows = 0;
  max_unilateral_iterations = max_equality_iterations = 0;
  mean_unilateral_iterations = mean_equality_iterations = 0;
  min_unilateral_residual = min_equality_residual = kResidualMin;
  max_unilateral_residual = max_equality_residual = kResidualMax;
}

double island_cost(const IslandPartition& p) {
  const std::uint64_t rows = p.num_uni_rows + p.num_eq_rows;
  return static_cast<double>(rows * (rows + p.num_dofs));
}

std::optional<std::size_t> partition_islands_by_cost(std::span<const double> p, double c) {
  const std::size_t n = p.size();
  if (n < 2 || p[n - 1] - c < kSplitCost) return std::nullopt;
  if (n == 2) return 1;
  const double h = (p[n - 1] - c) * 0.5;
  std::size_t lo = 0, hi = n - 1, best = 0;
  double best_err = std::numeric_limits<double>::infinity();
  for (;;) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (mid > n) fatal("mid > len");
    const double err = std::fabs(p[mid] - c - h);
    if (best_err > err) best = mid;
    bool exact = false;
    if (h > p[mid] - c) {
      lo = mid + 1;
    } else if (p[mid] - c > h) {
      hi = mid - 1;
    } else {
      exact = true;
    }
    best_err = std::min(best_err, err);
    if (exact) break;
    if (hi <= lo + 1) {
      const double e_lo = std::fabs(p[lo] - c - h);
      if (best_err > e_lo) best = lo;
      best_err = std::min(best_err, e_lo);
      if (best_err > std::fabs(p[hi] - c - h)) best = hi;
      break;
    }
  }
  return best + 1;
}

std::string_view choose_island_solver(SolverKind kind, SolverBackend backend, std::uint64_t rows) {
  if (kind == SolverKind::Newton) {
    switch (backend) {
      case SolverBackend::Sparse:
        return "primal_newton_sparse";
      case SolverBackend::Dense:
        return "primal_newton";
      case SolverBackend::Auto:
        return rows >= 193 ? "primal_newton_sparse" : "primal_newton";
    }
  }
  switch (backend) {
    case SolverBackend::Sparse:
      return "sparse";
    case SolverBackend::Dense:
      return "dense";
    case SolverBackend::Auto:
      break;
  }
  return rows > 64 ? "sparse" : "dense";
}

std::uint8_t newton_mode(SolverBackend backend, std::uint64_t rows) {
  if (backend != SolverBackend::Auto) return static_cast<std::uint8_t>(backend);
  return rows >= 193 ? kNewtonModeSparse : kNewtonModeAuto;
}

std::string_view choose_island_solver_for(SolverKind kind, SolverBackend backend,
                                          std::uint64_t dofs, std::uint64_t n_eq,
                                          std::uint64_t n_uni) {
  const std::string_view by_rows = choose_island_solver(kind, backend, n_eq + n_uni);
  if (by_rows == "primal_newton" && n_eq + n_uni > 0 &&
      newton_runs_sparse(kNewtonModeDense, dofs, n_eq, n_uni)) {
    return "primal_newton_sparse";
  }
  return by_rows;
}

namespace {

void solve_one_island(IslandedSolverData& data, std::size_t k, const SolveConfig& config,
                      kavel_utils::WorkspacePool& pool) {
  const IslandPartition& p = data.partitions[k];
  if (!(p.num_massgroups > 0)) fatal("assertion failed: partition.num_massgroups > 0");
  if (p.massgroup_offset + p.num_massgroups + 1 > data.block_row_offsets.size() ||
      p.dof_offset + p.num_dofs > data.dof_mass_group.size()) {
    fatal("island {} partition outside the island-ordered arrays", k);
  }
  const auto offsets = std::span<const uint64_t>(data.block_row_offsets)
                           .subspan(p.massgroup_offset, p.num_massgroups + 1);
  if (offsets.back() > p.num_dofs) fatal("island {} mass groups exceed its {} dofs", k, p.num_dofs);
  algebra_sparse::fill_row_block_index(
      offsets, std::span<uint64_t>(data.dof_mass_group).subspan(p.dof_offset, p.num_dofs));
  SolverInput in = data.island_input(k, config.options, config.dt, &pool);
  if (p.num_uni_rows + p.num_eq_rows == 0) in.rows.reset();
  const std::string_view solver = choose_island_solver_for(
      config.options.kind, config.backend, p.num_dofs, p.num_eq_rows, p.num_uni_rows);
  if (solver == "dense") {
    data.results[k] = solve_dense_sor(in);
  } else if (solver == "sparse") {
    data.results[k] = solve_sparse(in);
  } else {
    data.results[k] =
        primal_newton_solve(in, newton_mode(config.backend, p.num_uni_rows + p.num_eq_rows));
  }
}

void solve_range(IslandedSolverData& data, std::size_t lo, std::size_t hi,
                 const SolveConfig& config) {
  auto& pool = kavel_utils::object_pool_slot();
  for (std::size_t k = lo; k < hi; ++k) solve_one_island(data, k, config, pool);
}

void island_solve_job(IslandedSolverData& data, std::size_t lo, std::size_t hi,
                      const SolveConfig& config) {
  const double minus_cost = lo == 0 ? 0.0 : data.prefix_cost_sums[lo - 1];
  const auto split = partition_islands_by_cost(
      std::span<const double>(data.prefix_cost_sums).subspan(lo, hi - lo), minus_cost);
  if (!split) {
    solve_range(data, lo, hi, config);
    return;
  }
  const std::size_t mid = lo + *split;
  if (mid > hi) fatal("mid > len");
  // Every island writes only its own slices and result, so the halves need
  // no lock; a fatal error of either half is raised after both have ended.
  if (auto error = brevant_parallel::join_pair([&] { island_solve_job(data, lo, mid, config); },
                                               [&] { island_solve_job(data, mid, hi, config); })) {
    std::rethrow_exception(error);
  }
}

// Folds one island's result for one row kind (equality or unilateral) into
// the report's maximum, row-weighted mean and residual range of that kind;
// `so_far` counts the rows of that kind already folded in.
void fold_iterations(const IterResult& it, std::uint64_t rows, std::uint64_t& so_far,
                     std::uint64_t& max_iterations, Real& mean_iterations, Real& min_residual,
                     Real& max_residual) {
  max_iterations = std::max(max_iterations, it.num_iter);
  mean_iterations =
      (Real(it.num_iter) * Real(rows) + mean_iterations * Real(so_far)) / Real(so_far + rows);
  so_far += rows;
  if (it.residual < min_residual) min_residual = it.residual;
  if (it.residual > max_residual) max_residual = it.residual;
}

void fill_report(const IslandedSolverData& data, SolveConstraintsReport& r) {
  r.reset_summary();
  const std::size_t n = data.results.size();
  std::uint64_t eq_so_far = 0, uni_so_far = 0;
  for (const SolverOutput& o : data.results) {
    if (o.n_eq > 0) {
      fold_iterations(o.equality_iter_result, o.n_eq, eq_so_far, r.max_equality_iterations,
                      r.mean_equality_iterations, r.min_equality_residual, r.max_equality_residual);
    }
    if (o.n_uni > 0) {
      fold_iterations(o.unilateral_iter_result, o.n_uni, uni_so_far, r.max_unilateral_iterations,
                      r.mean_unilateral_iterations, r.min_unilateral_residual,
                      r.max_unilateral_residual);
    }
    r.num_unilateral_rows += o.n_uni;
    r.num_equality_rows += o.n_eq;
    r.max_island_rows = std::max(r.max_island_rows, o.n_eq + o.n_uni);
  }
  r.num_islands = n;
  r.islands.resize(n);
  const std::size_t m = std::min({n, r.islands.size(), data.partitions.size()});
  for (std::size_t i = 0; i < m; ++i) {
    IslandSolveReport& e = r.islands[i];
    const SolverOutput& o = data.results[i];
    e.elapsed = o.elapsed;
    e.num_unilateral_rows = o.n_uni;
    e.num_equality_rows = o.n_eq;
    e.num_dofs = data.partitions[i].num_dofs;
    e.unilateral_iterations = o.unilateral_iter_result.num_iter;
    e.equality_iterations = o.equality_iter_result.num_iter;
    e.articulation_link_ranges.clear();
    e.num_articulations = 0;
  }
}

}  // namespace

void solve_islands(IslandedSolverData& data, const SolveConfig& config,
                   SolveConstraintsReport* report) {
  const std::size_t n = data.partitions.size();
  data.results.assign(n, SolverOutput{});
  if (n == 0) {
    if (report != nullptr) {
      report->reset_summary();
      report->islands.clear();
    }
    return;
  }
  data.prefix_cost_sums.resize(n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += island_cost(data.partitions[i]);
    data.prefix_cost_sums[i] = sum;
  }
  if (!(data.prefix_cost_sums[0] >= 0))
    fatal("assertion failed: prefix_cost_sums[0] >= minus_cost");
  if (data.prefix_cost_sums.back() > kParallelCost && n >= 2) {
    // On the shared pool: in place on one of its workers, else queued while
    // this thread blocks.
    brevant_parallel::shared_thread_pool().run([&] { island_solve_job(data, 0, n, config); });
  } else {
    solve_range(data, 0, n, config);
  }
  if (report != nullptr) fill_report(data, *report);
}

}  // namespace kavelune_core::solver
