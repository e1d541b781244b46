#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <limits>
#include <vector>

#include "kavelune-core/solver/islanded_solve.h"

namespace kavelune_core::solver {
namespace {

TEST(IslandPartition, SplitsNearHalfTheRangeCost) {
  struct Case {
    std::vector<double> prefix;
    double minus;
    std::optional<std::size_t> split;
  };
  const Case cases[] = {
      {{1000, 2000, 9000}, 0, 2},  // 2000 is nearer 4500 than 9000
      {{6000, 11000}, 0, 1},
      {{50000}, 0, std::nullopt},
      {{1000, 2000, 4999}, 0, std::nullopt},  // below the split cost
      {{11000, 12000, 13000, 20000}, 10000, 3},
      {{100, 200, 300, 400, 500, 6000}, 0, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(partition_islands_by_cost(c.prefix, c.minus), c.split) << c.prefix.back();
  }
}

TEST(IslandSolver, ChoiceByKindBackendAndRows) {
  EXPECT_EQ(choose_island_solver(SolverKind::PGS, SolverBackend::Auto, 64), "dense");
  EXPECT_EQ(choose_island_solver(SolverKind::PGS, SolverBackend::Auto, 65), "sparse");
  EXPECT_EQ(choose_island_solver(SolverKind::PSOR, SolverBackend::Dense, 500), "dense");
  EXPECT_EQ(choose_island_solver(SolverKind::Newton, SolverBackend::Auto, 192), "primal_newton");
  EXPECT_EQ(choose_island_solver(SolverKind::Newton, SolverBackend::Auto, 193),
            "primal_newton_sparse");
  EXPECT_EQ(parse_solver_backend("sparse"), SolverBackend::Sparse);
  EXPECT_EQ(parse_solver_backend("dense"), SolverBackend::Dense);
  for (const char* other : {"Sparse", " dense", "", "fast"}) {
    EXPECT_EQ(parse_solver_backend(other), SolverBackend::Auto) << other;
  }
  EXPECT_EQ(parse_solver_backend(nullptr), SolverBackend::Auto);
}

// Island k of a synthetic world: a chain of `d` dofs in one mass group with
// `r` one-sided rows coupling neighbouring dofs, all seeded by `seed`.
void add_island(IslandedSolverData& s, std::size_t d, std::size_t r, unsigned seed,
                std::size_t& dof, std::size_t& val) {
  auto rnd = [state = seed * 2654435761u + 1u]() mutable {
    state = state * 1664525u + 1013904223u;
    return Real((state >> 8) & 0xffff) / Real(65536);
  };
  IslandPartition p;
  p.dof_offset = dof;
  p.num_dofs = d;
  p.massgroup_offset = s.block_row_offsets.size();
  p.num_massgroups = 1;
  p.block_value_offset = val;
  p.num_block_values = d * d;
  p.uni_row_offset = s.lambda.size();
  p.num_uni_rows = r;
  p.eq_row_offset = s.eq_lambda.size();
  p.damping_offset = s.damping_coefficients.size();
  s.block_row_offsets.insert(s.block_row_offsets.end(), {0, d});
  s.block_element_offsets.insert(s.block_element_offsets.end(), {0, d * d});
  // Chain inertia: diagonally dominant, coupled to the parent dof.
  for (std::size_t i = 0; i < d; ++i) {
    s.mass_matrix[val + i + i * d] = 2 + rnd();
    if (i > 0) {
      const Real c = Real(0.3) * rnd();
      s.mass_matrix[val + i + (i - 1) * d] = c;
      s.mass_matrix[val + (i - 1) + i * d] = c;
    }
    s.etree_parents[dof + i] = i == 0 ? algebra_sparse::kNoParent : i - 1;
    s.v[dof + i] = rnd() - Real(0.5);
    s.applied_force[dof + i] = rnd() - Real(0.5);
    s.bias_force[dof + i] = Real(9.81) * rnd();
  }
  s.J_uni.begin_matrix();
  for (std::size_t k = 0; k < r; ++k) {
    const std::size_t a = k % d, b = (k + 1) % d;
    s.J_uni.push(std::min(a, b), Real(1), Real(1e-10));
    s.J_uni.push(std::max(a, b), Real(-0.5), Real(1e-10));
    s.J_uni.end_row();
    s.uni_tangent_friction.push_back(TangentFriction::none());
    s.uni_bounciness.push_back(0);
    s.uni_position_error.push_back(Real(0.05) * (rnd() - Real(0.5)));
    s.uni_inv_eff_mass_scale.push_back(1);
    s.uni_inv_eff_mass_add.push_back(Real(1e-3));
    s.uni_lambda_lower_bound.push_back(0);
    s.uni_lambda_upper_bound.push_back(std::numeric_limits<Real>::infinity());
    s.lambda.push_back(0);
  }
  s.J_uni.end_matrix(d);
  s.J_eq.begin_matrix();
  s.J_eq.end_matrix(d);
  s.partitions.push_back(p);
  dof += d;
  val += d * d;
}

struct IslandSpec {
  std::size_t dofs, rows;
  unsigned seed;
};

IslandedSolverData make_world(std::span<const IslandSpec> islands) {
  IslandedSolverData s;
  std::size_t nd = 0, nb = 0;
  for (const auto& i : islands) nd += i.dofs, nb += i.dofs * i.dofs;
  s.reset(nd, nb);
  std::size_t dof = 0, val = 0;
  for (const auto& i : islands) add_island(s, i.dofs, i.rows, i.seed, dof, val);
  return s;
}

SolveConfig config() {
  return {{200, 1, Real(1e-6), SolverKind::PGS}, Real(0.01), SolverBackend::Auto};
}

TEST(IslandedSolve, ParallelWorldMatchesEachIslandAloneOnAnyThreadCount) {
  const IslandSpec specs[] = {{30, 64, 1}, {24, 60, 2}, {30, 64, 3}, {20, 62, 4}};
  std::vector<Real> per_thread_count[2];
  const int threads[2] = {1, 16};
  for (int t = 0; t < 2; ++t) {
    auto world = make_world(specs);
    SolveConstraintsReport report;
    tbb::task_arena arena(threads[t]);
    arena.execute([&] { solve_islands(world, config(), &report); });
    ASSERT_GT(world.prefix_cost_sums.back(), kParallelCost);
    EXPECT_EQ(report.num_islands, 4u);
    EXPECT_EQ(report.islands.size(), 4u);
    EXPECT_EQ(report.num_unilateral_rows, 250u);
    EXPECT_EQ(report.max_island_rows, 64u);
    EXPECT_EQ(report.islands[1].num_dofs, 24u);
    per_thread_count[t] = world.v;
    per_thread_count[t].insert(per_thread_count[t].end(), world.lambda.begin(), world.lambda.end());
  }
  ASSERT_EQ(per_thread_count[0].size(), per_thread_count[1].size());
  EXPECT_EQ(std::memcmp(per_thread_count[0].data(), per_thread_count[1].data(),
                        per_thread_count[0].size() * sizeof(Real)),
            0);

  // Each island alone in its own world.
  auto world = make_world(specs);
  solve_islands(world, config(), nullptr);
  std::size_t off = 0;
  for (const auto& island_desc : specs) {
    auto alone = make_world(std::span<const IslandSpec>(&island_desc, 1));
    solve_islands(alone, config(), nullptr);
    EXPECT_EQ(std::memcmp(alone.v.data(), world.v.data() + off, island_desc.dofs * sizeof(Real)), 0)
        << island_desc.seed;
    EXPECT_GT(alone.results[0].unilateral_iter_result.num_iter, 0u);
    off += island_desc.dofs;
  }
}

TEST(IslandedSolve, EmptyWorldResetsTheReport) {
  IslandedSolverData s;
  s.reset(0, 0);
  SolveConstraintsReport report;
  report.num_islands = 3;
  report.islands.resize(3);
  solve_islands(s, config(), &report);
  EXPECT_EQ(report.num_islands, 0u);
  EXPECT_TRUE(report.islands.empty());
  EXPECT_EQ(report.min_unilateral_residual, SolveConstraintsReport::kResidualMin);
}

}  // namespace
}  // namespace kavelune_core::solver
