// The islanded solve on the shared pool: a world of four islands gives the
// bits of each island stepped alone, and the same bits on 1 and 16 threads.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "kavel-utils/testing/command_output.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/solve_constraints.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

using namespace kavelune_core;
using kavelune::testing::kParallelChainLengths;

namespace {
std::string run_probe(int threads, const std::string& scene = "chains") {
  return kavel_utils::testing::command_output(std::string(KAVEL_DETERMINISM_PROBE) + " " +
                                              std::to_string(threads) + " " + scene);
}

std::vector<Real> step_positions(AnySet& model, int steps) {
  AnySet world = model::new_world_data(model);
  kavelune::testing::bend_chains(model, world);
  for (int n = 0; n < steps; ++n) kavelune::step_world(model, world);
  return world.get<data::DofKinematics>().dof_pos;
}
}  // namespace

TEST(ParallelIslands, FourIslandsMatchEachIslandSteppedAloneBitwise) {
  AnySet model = kavelune::testing::parallel_chains_model(kParallelChainLengths);
  model.get_mut<model::ConstraintsReportModel>().enabled = true;
  AnySet world = model::new_world_data(model);
  kavelune::testing::bend_chains(model, world);
  for (int n = 0; n < 30; ++n) kavelune::step_world(model, world);
  const auto& all = world.get<data::DofKinematics>().dof_pos;

  // Every island is above the split cost, so the solve went to the pool.
  const auto& report = world.get<pipeline::SolveConstraintsReport>();
  ASSERT_EQ(report.num_islands, 4u);
  std::size_t first = 0, first_link = 1;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto n = static_cast<std::uint64_t>(kParallelChainLengths[k]);
    EXPECT_EQ(report.islands[k].num_unilateral_rows, n);
    EXPECT_GT(double(n * (n + n)), 5000.0);
    ASSERT_EQ(report.islands[k].articulation_link_ranges.size(), 1u);
    EXPECT_EQ(report.islands[k].articulation_link_ranges[0],
              std::make_pair(std::uint64_t(first_link), std::uint64_t(first_link + n)));
    first_link += n;

    const int length = kParallelChainLengths[k];
    AnySet alone = kavelune::testing::parallel_chains_model(std::span<const int>(&length, 1));
    const std::vector<Real> own = step_positions(alone, 30);
    ASSERT_EQ(std::memcmp(own.data(), all.data() + first, own.size() * sizeof(Real)), 0)
        << "island " << k;
    first += own.size();
  }
  EXPECT_EQ(first, all.size());
}

TEST(ParallelIslands, SameBitsOnOneAndSixteenPoolThreads) {
  const std::string one = run_probe(1), sixteen = run_probe(16);
  ASSERT_EQ(std::count(one.begin(), one.end(), '\n'), 246 + 246);  // positions, velocities
  EXPECT_EQ(one, sixteen);
}

// Contacts add the broad phase, the narrow phase and the contact rows to the
// parallel work; the result must not depend on the thread count either.
TEST(ParallelIslands, ContactScenesGiveTheSameBitsOnOneAndSixteenPoolThreads) {
  for (const char* scene :
       {"stack10", "falling_stack", "capsule_humanoid", "terrain", "box_on_sdf"}) {
    const std::string one = run_probe(1, scene), sixteen = run_probe(16, scene);
    ASSERT_GT(std::count(one.begin(), one.end(), '\n'), 0) << scene << ": " << one;
    EXPECT_EQ(one, sixteen) << scene;
  }
}
