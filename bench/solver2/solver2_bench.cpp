// Time per island solve of the four solvers on islands of 10, 100 and 1000
// rows: chains of 10-dof mass groups with joint limits, friction loss and
// three-row contacts between neighbouring groups. The island is rebuilt
// outside the timed region for every solve (solvers consume the mass blocks).
#include <benchmark/benchmark.h>

#include <cmath>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/solver/dense_sor.h"
#include "kavelune-core/solver/primal_newton.h"
#include "kavelune-core/solver/sparse_pgs.h"
#include "solver_island_fixture.h"

namespace {

using namespace kavelune_core;
using namespace kavelune_core::solver;
using namespace kavelune_core::solver::testing;

IslandSpec island_with_rows(std::size_t rows) {
  IslandSpec is;
  const std::size_t groups = std::max<std::size_t>(1, rows / 10);
  for (std::size_t g = 0; g < groups; ++g)
    is.groups.push_back(planar_chain(10, 1, Real(0.2), Real(0.05)));
  const std::size_t n = groups * 10;
  is.v.assign(n, 0);
  is.bias_force.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    is.v[i] = Real(0.3) * Real(std::sin(double(i))) - Real(0.2);
    is.bias_force[i] = Real(2) + Real(std::cos(double(i) * 0.3));
  }
  for (std::size_t i = 0; is.uni.size() < rows; i = (i + 1) % n) {
    switch (is.uni.size() % 5) {
      case 0:
        is.uni.push_back({{{i, 1}}, limit_row(Real(-0.01))});
        break;
      case 1:
        is.uni.push_back({{{i, 1}}, box_row_info(Real(0.02))});
        break;
      default: {
        if (is.uni.size() + 3 > rows) {
          is.uni.push_back({{{i, 1}}, limit_row(Real(-0.01))});
          break;
        }
        const std::uint64_t a = i, b = (i + 10) % n;
        const std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
        const std::uint64_t normal = is.uni.size();
        if (lo == hi) {
          is.uni.push_back({{{lo, 1}}, limit_row(Real(-0.01))});
        } else {
          is.uni.push_back({{{lo, Real(0.7)}, {hi, Real(-0.7)}}, limit_row(Real(-0.01))});
          is.uni.push_back({{{lo, Real(0.5)}, {hi, Real(0.5)}}, tangent_row(normal, Real(0.5))});
          is.uni.push_back({{{lo, Real(0.3)}}, tangent_row(normal, Real(0.5))});
        }
      }
    }
  }
  return is;
}

template <class Solve>
void run(benchmark::State& state, SolverKind kind, Solve solve) {
  const IslandSpec spec = island_with_rows(static_cast<std::size_t>(state.range(0)));
  kavel_utils::WorkspacePool pool;
  std::uint64_t iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = make_islands({spec});
    algebra_sparse::fill_row_block_index(
        std::span<const std::uint64_t>(world.block_row_offsets).subspan(0, spec.groups.size() + 1),
        world.dof_mass_group);
    SolverInput in = world.island_input(0, {200, 1, Real(1e-6), kind}, Real(0.01), &pool);
    state.ResumeTiming();
    const SolverOutput out = solve(in);
    iterations = out.unilateral_iter_result.num_iter;
    benchmark::DoNotOptimize(world.v.data());
  }
  state.counters["iterations"] = static_cast<double>(iterations);
  state.counters["rows"] = static_cast<double>(spec.uni.size());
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
