// Time per island solve of the four solvers on islands of 10, 100 and 1000
// rows (`benchmark_island`). The island is rebuilt
// outside the timed region for every solve (solvers consume the mass blocks).
#include <benchmark/benchmark.h>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/solver/dense_sor.h"
#include "kavelune-core/solver/primal_newton.h"
#include "kavelune-core/solver/sparse_pgs.h"
#include "kavelune-core/testing/solver_islands.h"

namespace {

using namespace kavelune_core;
using namespace kavelune_core::solver;
using namespace kavelune_core::solver::testing;

template <class Solve>
void run(benchmark::State& state, SolverKind kind, Solve solve) {
  const IslandSpec island_desc = benchmark_island(static_cast<std::size_t>(state.range(0)));
  kavel_utils::WorkspacePool pool;
  std::uint64_t iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = make_islands({island_desc});
    algebra_sparse::fill_row_block_index(std::span<const std::uint64_t>(world.block_row_offsets)
                                             .subspan(0, island_desc.groups.size() + 1),
                                         world.dof_mass_group);
    SolverInput in = world.island_input(0, {200, 1, Real(1e-6), kind}, Real(0.01), &pool);
    state.ResumeTiming();
    const SolverOutput out = solve(in);
    iterations = out.unilateral_iter_result.num_iter;
    benchmark::DoNotOptimize(world.v.data());
  }
  state.counters["iterations"] = static_cast<double>(iterations);
  state.counters["rows"] = static_cast<double>(island_desc.uni.size());
}

void BM_DensePgs(benchmark::State& s) {
  run(s, SolverKind::PGS, [](SolverInput& in) { return solve_dense_sor(in); });
}
void BM_SparsePgs(benchmark::State& s) {
  run(s, SolverKind::PGS, [](SolverInput& in) { return solve_sparse(in); });
}
void BM_DenseNewton(benchmark::State& s) {
  run(s, SolverKind::Newton,
      [](SolverInput& in) { return primal_newton_solve(in, kNewtonModeDense); });
}
void BM_SparseNewton(benchmark::State& s) {
  run(s, SolverKind::Newton,
      [](SolverInput& in) { return primal_newton_solve(in, kNewtonModeSparse); });
}

BENCHMARK(BM_DensePgs)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SparsePgs)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenseNewton)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SparseNewton)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
