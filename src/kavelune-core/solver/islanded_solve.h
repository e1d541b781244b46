#pragma once
// The islanded solve of one world: measure every island's cost, decide
// whether the islands go to the shared worker pool, split them into ranges of
// balanced cost, pick each island's solver and record the results, then
// summarise them in the world's report.
//
// Threading: islands are independent problems whose views never overlap, so
// ranges solve in parallel without locks, each leaf with the executing
// thread's WorkspacePool. Every island is solved by the same code whatever
// thread runs it, so the results are bitwise the same on any thread count.
// The caller blocks until every range has finished; a fatal error in a range
// is raised again in the caller.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kavelune-core/solver/islanded_data.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::solver {

enum class SolverBackend : std::uint8_t { Auto = 0, Sparse = 1, Dense = 2 };

// "sparse" and "dense" exactly; anything else (unset included) is Auto.
SolverBackend parse_solver_backend(const char* value);
// KAVELUNE_SOLVER_BACKEND, read afresh on every call.
SolverBackend solver_backend_from_env();

struct SolveConfig {
  SolverOptions options;
  Real dt = 0;
  SolverBackend backend = SolverBackend::Auto;
};

struct IslandSolveReport {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> articulation_link_ranges;
  std::chrono::nanoseconds elapsed{0};
  std::uint64_t num_unilateral_rows = 0;
  std::uint64_t num_equality_rows = 0;
  std::uint64_t num_articulations = 0;
  std::uint64_t num_dofs = 0;
  // Sweeps (or Newton steps) of this island's solve, per row kind.
  std::uint64_t unilateral_iterations = 0;
  std::uint64_t equality_iterations = 0;
};

struct SolveConstraintsReport {
  static constexpr std::string_view kTypePath = type_paths::kSolveConstraintsReport;

  std::vector<IslandSolveReport> islands;
  std::uint64_t num_islands = 0;
  std::uint64_t max_island_rows = 0;
  std::uint64_t num_unilateral_rows = 0;
  std::uint64_t num_equality_rows = 0;
  std::uint64_t max_unilateral_iterations = 0;
  std::uint64_t max_equality_iterations = 0;
  Real mean_unilateral_iterations = 0;
  Real mean_equality_iterations = 0;
  Real min_unilateral_residual = kResidualMin;
  Real max_unilateral_residual = kResidualMax;
  Real min_equality_residual = kResidualMin;
  Real max_equality_residual = kResidualMax;

  static constexpr Real kResidualMin = Real(3.4028235e38);
  static constexpr Real kResidualMax = Real(-3.4028235e38);
  // Counts and means to 0, residual extremes to their start values.
  void reset_summary();
};

// Cost threshold above which a world's islands go to the pool (exclusive),
// and below which a range is not split further.
inline constexpr double kParallelCost = 10000.0;
inline constexpr double kSplitCost = 5000.0;

// rows × (rows + dofs) of one island.
double island_cost(const IslandPartition& p);

// Where to split a range with running costs `prefix` after `minus_cost`:
// nothing, or the count of islands that go left.
std::optional<std::size_t> partition_islands_by_cost(std::span<const double> prefix,
                                                     double minus_cost);

// Solves every island of `data` and fills `report` (when given).
void solve_islands(IslandedSolverData& data, const SolveConfig& config,
                   SolveConstraintsReport* report);

// The island's solver by kind, back end and row count: "dense", "sparse",
// "primal_newton" or "primal_newton_sparse".
std::string_view choose_island_solver(SolverKind kind, SolverBackend backend, std::uint64_t rows);

// The solver an island actually gets: the choice by rows, except that a Newton
// island whose dense workspace would exceed the per-thread 64 MiB budget (many
// dofs, whatever the rows) takes the sparse Newton method.
std::string_view choose_island_solver_for(SolverKind kind, SolverBackend backend,
                                          std::uint64_t dofs, std::uint64_t n_eq,
                                          std::uint64_t n_uni);

// The mode byte handed to the primal Newton entry: the back end when forced,
// else 1 (sparse) from 193 rows on and 0 below.
std::uint8_t newton_mode(SolverBackend backend, std::uint64_t rows);

}  // namespace kavelune_core::solver
