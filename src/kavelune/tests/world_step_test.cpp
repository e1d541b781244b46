// The world step and forward pass: which graph runs, and one thread's
// workspace serving models with different plug-in sets in turn.
#include <gtest/gtest.h>

#include "kavel-utils/fatal.h"
#include "kavel-utils/profiler/profiler.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/pipeline/joint_plugins.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-core/pipeline/solve_constraints.h"
#include "kavelune-core/testing/fixtures.h"
#include "kavelune-hl/pipeline/pipelines.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

using namespace kavelune_core;

TEST(WorldStep, ForwardPassMovesLinksButNotTime) {
  AnySet model = kavelune::testing::make_step_model("hinge_chain2");
  AnySet world = model::new_world_data(model);
  auto& dofs = world.get_mut<data::DofKinematics>();
  dofs.dof_pos[0] = Real(M_PI / 2);
  dofs.dof_vel[0] = 1;
  kavelune::forward_world(model, world);
  const auto& link2 = world.get<data::GlobalTransforms>().items.at(2);
  EXPECT_NEAR(link2.r.x(), 1, 1e-6);  // both frames 1 m along x: (0,1,0) + (1,0,0)
  EXPECT_NEAR(link2.r.y(), 1, 1e-6);
  EXPECT_EQ(dofs.dof_pos[0], Real(M_PI / 2));
  EXPECT_EQ(dofs.dof_vel[0], 1);
}

// Only the world link: no island, no solve, nothing to integrate.
TEST(WorldStep, AWorldWithoutArticulationsSteps) {
  AnySet model = kavelune::testing::make_step_model("world");
  AnySet world = model::new_world_data(model);
  model.get_mut<model::ConstraintsReportModel>().enabled = true;
  kavelune::step_world(model, world);
  EXPECT_EQ(world.get<pipeline::SolveConstraintsReport>().num_islands, 0u);
  EXPECT_TRUE(world.get<data::DofKinematics>().dof_pos.empty());
}

TEST(WorldStep, AModelWithoutPipelinesIsFatal) {
  AnySet model = kavelune_core::testing::make_model_set("hinge");
  AnySet world = model::new_world_data(model);
  try {
    kavelune::step_world(model, world);
    FAIL() << "no error";
  } catch (const kavel_utils::Fatal& e) {
    EXPECT_STREQ(e.what(), "Type not found: zovizazu_ra::pipeline::Pipelines");
  }
}

// A thread's workspace re-prepares for each model it serves: the per-plug-in
// row tables of a three-plug-in model and of the core two-plug-in model take
// turns without either model's steps changing.
TEST(WorldStep, OneWorkspaceServesModelsInTurn) {
  const int lengths[] = {3};
  auto make = [&](bool extra_plugin) {
    AnySet m = kavelune::testing::make_step_model(kavelune::testing::hinge_chains(lengths, 0.01f));
    if (extra_plugin) {
      auto& set = m.get_mut<pipeline::ConstraintPluginSet>();
      set.add(std::make_unique<pipeline::JointFrictionConstraint>());
    }
    return m;
  };
  AnySet a = make(false), b = make(true);
  AnySet wa = model::new_world_data(a), wb = model::new_world_data(b);
  kavelune::testing::bend_chains(a, wa);
  kavelune::testing::bend_chains(b, wb);
  for (int n = 0; n < 20; ++n) {
    kavelune::step_world(a, wa);
    kavelune::step_world(b, wb);
  }
  AnySet alone = make(false), walone = model::new_world_data(alone);
  kavelune::testing::bend_chains(alone, walone);
  for (int n = 0; n < 20; ++n) kavelune::step_world(alone, walone);
  EXPECT_EQ(wa.get<data::DofKinematics>().dof_pos, walone.get<data::DofKinematics>().dof_pos);
}

namespace {
// Sees the thread's step record from inside the stage graph; fails on demand.
struct StepRecordProbe final : StageOf<StepRecordProbe> {
  static constexpr std::string_view kTypePath = "kavelune::tests::StepRecordProbe";
  static inline bool seen_recording = false;
  static inline bool fail = false;
  void run(RunContext&) const override {
    const auto& r = kavel_utils::profiler::step_scope_slot();
    seen_recording = r.recording && r.entries.empty() &&
                     r.current == kavel_utils::profiler::StepScopeRecord::kNone;
    if (fail) kavel_utils::fatal("probe failed");
  }
};
}  // namespace

// The step opens the thread's step record (entries of an earlier step
// dropped, no current entry) around its stage graph and closes it at the end,
// also when a stage fails.
TEST(WorldStep, StepOpensAndClosesTheThreadsStepRecord) {
  AnySet model = kavelune::testing::make_step_model("hinge_chain2");
  auto& step = model.get_mut<kavelune_hl::Pipelines>().step;
  step.add_stage<StepRecordProbe>();
  step.recompile();
  AnySet world = model::new_world_data(model);
  auto& record = kavel_utils::profiler::step_scope_slot();
  for (const bool fail : {false, true}) {
    record.entries.assign(2, "left over");
    record.current = 1;
    StepRecordProbe::seen_recording = false;
    StepRecordProbe::fail = fail;
    if (fail)
      EXPECT_THROW(kavelune::step_world(model, world), kavel_utils::Fatal);
    else
      kavelune::step_world(model, world);
    EXPECT_TRUE(StepRecordProbe::seen_recording) << fail;
    EXPECT_FALSE(record.recording) << fail;
  }
}
