// The solve stage's bookkeeping around the solvers: constraint reports and
// the row ranges each plug-in gets back after the solve.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/build_constraints.h"
#include "kavelune-core/pipeline/joint_plugins.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-core/pipeline/solve_constraints.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

using namespace kavelune_core;
using namespace kavelune_core::pipeline;

namespace {

// What the recording plug-in saw in its last after-solve.
struct SeenRanges {
  static constexpr std::string_view kTypePath = "kavelune_tests::SeenRanges";
  std::pair<uint64_t, uint64_t> unilateral{~0ull, ~0ull};
  std::vector<Real> impulses;
};

// Off in every model: it still owns a position in the plug-in set.
struct Disabled final : PluginOf<Disabled, ConstraintPlugin> {
  static constexpr std::string_view kTypePath = "kavelune_tests::Disabled";
  std::string_view name() const override { return "disabled"; }
  bool enabled(const AnySet&) const override { return false; }
  void push_constraints(PushContext&) const override {}
  void after_solve(AfterSolveContext&) const override { kavel_utils::fatal("disabled plug-in"); }
};

// Two friction-like rows on dof 0 that hold it still against small loads.
struct Recorder final : PluginOf<Recorder, ConstraintPlugin> {
  static constexpr std::string_view kTypePath = "kavelune_tests::Recorder";
  std::string_view name() const override { return "recorder"; }
  bool enabled(const AnySet&) const override { return true; }
  void push_constraints(PushContext& ctx) const override {
    for (int i = 0; i < 2; ++i) {
      UnilateralRowInfo row;
      row.lambda_lower_bound = -1;
      row.lambda_upper_bound = 1;
      JacobianEntry e[] = {{0, 1.0f}};
      require_pushed(ctx.unilateral.push_row(e, row, 0));
    }
  }
  void after_solve(AfterSolveContext& ctx) const override {
    auto& seen = ctx.data.get_mut<SeenRanges>();
    seen.unilateral = {ctx.unilateral_start, ctx.unilateral_end};
    seen.impulses.clear();
    for (uint64_t k = 0; k < ctx.unilateral_count(); ++k) {
      seen.impulses.push_back(ctx.unilateral_lambda(k));
    }
  }
};

}  // namespace

TEST(SolveConstraints, ReportsFollowTheSwitchAndNameEachIslandsLinks) {
  const int lengths[] = {2, 3, 1};
  AnySet model = kavelune::testing::make_step_model(kavelune::testing::hinge_chains(lengths, 0));
  AnySet world = model::new_world_data(model);
  model.get_mut<model::ConstraintsReportModel>().enabled = true;
  kavelune::step_world(model, world);
  const auto& report = world.get<SolveConstraintsReport>();
  EXPECT_EQ(report.num_islands, 3u);
  ASSERT_EQ(report.islands.size(), 3u);
  const std::pair<uint64_t, uint64_t> ranges[] = {{1, 3}, {3, 6}, {6, 7}};
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(report.islands[k].articulation_link_ranges.size(), 1u);
    EXPECT_EQ(report.islands[k].articulation_link_ranges[0], ranges[k]) << k;
    EXPECT_EQ(report.islands[k].num_articulations, 1u);
    EXPECT_EQ(report.islands[k].num_dofs, uint64_t(lengths[k]));
  }
  EXPECT_TRUE(world.contains<BuildConstraintReport>());

  model.get_mut<model::ConstraintsReportModel>().enabled = false;
  kavelune::step_world(model, world);
  EXPECT_FALSE(world.contains<SolveConstraintsReport>());
  EXPECT_FALSE(world.contains<BuildConstraintReport>());
}

TEST(SolveConstraints, ADisabledPluginKeepsItsPositionInTheRowRanges) {
  const int lengths[] = {1};
  AnySet model = kavelune::testing::make_step_model(kavelune::testing::hinge_chains(lengths, 0));
  // Friction loss first (two zero-length ranges here), then a disabled
  // plug-in, then the recorder: its range starts where the friction rows end.
  ConstraintPluginSet plugins;
  plugins.add(std::make_unique<JointFrictionConstraint>());
  plugins.add(std::make_unique<Disabled>());
  plugins.add(std::make_unique<Recorder>());
  model.remove<ConstraintPluginSet>();
  model.insert(std::move(plugins));
  model.get_mut<model::JointFrictionLosses>().items.assign(1, Real(1e-3));

  AnySet world = model::new_world_data(model);
  world.insert(SeenRanges{});
  world.get_mut<data::DofKinematics>().dof_pos[0] = Real(0.3);
  kavelune::step_world(model, world);
  const auto& seen = world.get<SeenRanges>();
  EXPECT_EQ(seen.unilateral, std::make_pair(uint64_t(1), uint64_t(3)));
  ASSERT_EQ(seen.impulses.size(), 2u);
  // The rows hold the bob: the gravity impulse shared by the three rows.
  EXPECT_NE(seen.impulses[0] + seen.impulses[1], Real(0));
  EXPECT_EQ(world.get<data::DofKinematics>().dof_vel[0], Real(0));
}
