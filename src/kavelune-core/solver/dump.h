#pragma once
// Solver dump files: one JSON document per island solve of the primal Newton
// entry, holding the problem handed to the solver, the options, the answer and
// a label per constraint row, for offline analysis.
//
// Dumping is off unless KAVELUNE_SOLVER_DUMP_DIR is set. The five
// KAVELUNE_SOLVER_DUMP_* variables are read once per process, at the first
// dump attempt, under a run-once guard; while dumping is on, every attempt
// takes the next number of one process-wide atomic sequence counter, whether
// or not its sequence and solver filters let it dump. With dumping off no
// number can ever be seen, so nothing is counted: the island solves of many
// worlds on many threads then share no written cache line. Problems while
// writing are single lines on stderr and never reach the solver.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavel-utils/real.h"
#include "kavelune-core/solver/kind.h"
#include "linear-equation-solver/lcp.h"

namespace kavelune_core::solver {

using kavel_utils::Real;
using linear_equation_solver::IterResult;

struct SolverDumpConfig {
  bool enabled = false;
  std::filesystem::path dir;
  std::string scene = "unknown";
  std::optional<std::uint64_t> limit;
  std::optional<std::vector<std::uint64_t>> sequences;
  std::optional<std::vector<std::string>> solvers;

  // Reads the variables through `getenv` (nullptr when unset). Unusable values
  // mean the defaults.
  static SolverDumpConfig parse(const std::function<const char*(const char*)>& getenv);
  bool accepts(std::uint64_t sequence, std::string_view kind_name) const;
};

// Decimal digits with an optional leading '+', within 64 bits.
std::optional<std::uint64_t> parse_dump_unsigned(std::string_view text);

// Views of the problem as the dump writes it.
struct DumpCsrView {
  std::span<const std::uint64_t> row_offsets;  // may start above 0; rebased when dumped
  std::span<const std::uint64_t> col_indices;
  std::span<const Real> values;
  std::uint64_t n_cols = 0;
};
struct DumpBlockDiagonalView {
  std::span<const Real> values;
  std::span<const std::uint64_t> block_row_offsets;
  std::span<const std::uint64_t> block_element_offsets;
};
struct DumpTangentFriction {
  std::uint64_t present = 0;
  std::uint64_t normal_jacobi_index = 0;
  Real friction = 0;
};
struct DumpRowsView {
  DumpCsrView j_uni;
  std::span<const DumpTangentFriction> uni_tangent_friction;
  std::span<const Real> uni_bounciness, uni_position_error, uni_inv_eff_mass_scale,
      uni_inv_eff_mass_add, uni_lambda_lower_bound, uni_lambda_upper_bound;
  DumpCsrView j_eq;
  std::span<const Real> eq_position_error, eq_inv_eff_mass_scale, eq_inv_eff_mass_add;
};
struct DumpSolverOptions {
  std::uint64_t max_iterations = 0;
  Real tolerance = 0;
  Real relaxation = 0;
  SolverKind kind = SolverKind::PGS;
};

// Owned copies, in dump form.
struct DumpCsr {
  std::vector<std::uint64_t> row_offsets{0};
  std::vector<std::uint64_t> col_indices;
  std::vector<Real> values;
  std::uint64_t n_cols = 0;
};
struct DumpBlockDiagonal {
  std::vector<Real> values;
  std::vector<std::uint64_t> block_row_offsets, block_element_offsets;
};
struct DumpRowLabel {
  std::uint64_t index = 0, global_index = 0;
  std::string kind, label;
  std::optional<std::uint64_t> normal_jacobi_index;
};

struct SolverDump {
  std::uint64_t sequence = 0;
  std::optional<std::uint64_t> step_index;
  std::optional<Real> time;
  std::string scene, backend;
  std::uint64_t max_iterations = 0;
  Real dt = 0, tolerance = 0, relaxation = 0;
  SolverKind kind = SolverKind::PGS;
  std::vector<Real> v;
  DumpBlockDiagonal inv_h;
  bool has_rows = false;
  DumpCsr j_uni, j_eq;
  std::vector<Real> lambda, eq_lambda;
  std::vector<DumpTangentFriction> uni_tangent_friction;
  std::vector<Real> uni_bounciness, uni_velocity_bias, uni_position_error, uni_inv_eff_mass_scale,
      uni_inv_eff_mass_add, uni_lambda_lower_bound, uni_lambda_upper_bound, eq_position_error,
      eq_inv_eff_mass_scale, eq_inv_eff_mass_add;
  std::vector<DumpRowLabel> equality_labels, unilateral_labels;
  std::filesystem::path path;
};

// "solver_dump_" + sequence (at least six digits) + "_" + backend + ".json".
std::string solver_dump_file_name(std::uint64_t sequence, std::string_view backend);

// Whether this process writes solver dumps at all (KAVELUNE_SOLVER_DUMP_DIR
// set); reads the variables on first use.
bool solver_dumps_enabled();

// Takes the next sequence number and, when the process's configuration
// accepts it, gathers the problem; nothing at all when dumping is off.
// `rows` is absent for an island without rows.
std::optional<SolverDump> begin_solver_dump(std::string_view backend,
                                            const DumpSolverOptions& options, Real dt,
                                            std::span<const Real> v_free,
                                            std::span<const Real> v_before,
                                            const DumpBlockDiagonalView& inv_h,
                                            const DumpRowsView* rows, std::span<const Real> lambda,
                                            std::span<const Real> eq_lambda);

// The same with an explicit configuration and sequence number (no counter).
std::optional<SolverDump> begin_solver_dump_with(
    const SolverDumpConfig& config, std::uint64_t sequence, std::string_view backend,
    const DumpSolverOptions& options, Real dt, std::span<const Real> v_free,
    std::span<const Real> v_before, const DumpBlockDiagonalView& inv_h, const DumpRowsView* rows,
    std::span<const Real> lambda, std::span<const Real> eq_lambda);

struct DumpOutput {
  std::span<const Real> velocity, lambda, eq_lambda;
  IterResult equality, unilateral;
};

// The document text of a dump and its solved state.
std::string serialize_solver_dump(const SolverDump& dump, const DumpOutput& output);

// Writes the file; failures are lines on stderr. Does nothing without a dump.
void write_solver_dump(const std::optional<SolverDump>& dump, const DumpOutput& output);

// Writes `bytes` to `path`, replacing an existing file; returns the error text.
std::optional<std::string> write_solver_dump_file(const std::filesystem::path& path,
                                                  std::string_view bytes);

}  // namespace kavelune_core::solver
