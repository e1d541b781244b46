// The simulator resource: frame time into whole steps, budgets, pauses,
// resets, keyframes checked before they touch a world, the parallel road for
// many worlds, and the keyframe command and joint-change system.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune/resource/commands.h"
#include "kavelune/resource/kavelune.h"
#include "kavelune/step/frame_data.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

using namespace kavelune;
using namespace std::chrono_literals;
using kavelune_core::data::DofKinematics;

namespace {

AnySet chain_model(float timestep) {
  const int lengths[] = {2};
  kavelune_core::model::Options o;
  o.timestep = timestep;
  return kavelune::testing::make_step_model(kavelune::testing::hinge_chains(lengths, 0), o);
}

Kavelune resource(float timestep, std::size_t worlds) {
  Kavelune k;
  EXPECT_EQ(k.set_model(chain_model(timestep)).value(), 1u);
  for (std::size_t i = 0; i < worlds; ++i) k.add_world();
  return k;
}

std::uint32_t steps(const SimWorld& w) {
  const FrameData* f = w.data.try_get<FrameData>();
  return f == nullptr ? 0 : f->step_count;
}

}  // namespace

TEST(SimResource, FrameTimeBecomesWholeSteps) {
  Kavelune k = resource(0.01f, 1);
  SimWorld& w = k.worlds[0];
  struct Frame {
    Duration d;
    std::uint32_t total_steps;
    Duration accumulator;
  };
  for (const Frame& f :
       {Frame{40ms, 4, 0ms}, Frame{15ms, 5, 5ms}, Frame{15ms, 7, 0ms}, Frame{5ms, 7, 5ms}}) {
    k.step_worlds_with(f.d);
    EXPECT_EQ(steps(w), f.total_steps);
    EXPECT_EQ(w.accumulator, f.accumulator);
    EXPECT_EQ(w.sim_time, f.total_steps * 10ms);
  }
}

TEST(SimResource, BudgetPauseAndSingleSteps) {
  Kavelune k = resource(0.01f, 2);
  k.worlds[0].time_budget = 0ns;  // every step overruns it
  k.worlds[1].paused = true;
  k.step_worlds_with(50ms);
  EXPECT_EQ(steps(k.worlds[0]), 1u);  // one step per frame, the backlog kept
  EXPECT_EQ(k.worlds[0].accumulator, 40ms);
  EXPECT_EQ(steps(k.worlds[1]), 0u);
  EXPECT_EQ(k.worlds[1].accumulator, 0ms);
  k.step_worlds();
  EXPECT_EQ(steps(k.worlds[1]), 1u);
  EXPECT_EQ(k.worlds[1].sim_time, 10ms);
}

TEST(SimResource, ModelLifecycleAndBadTimesteps) {
  Kavelune k;
  EXPECT_THROW(
      {
        try {
          k.add_world();
        } catch (const kavel_utils::Fatal& e) {
          EXPECT_STREQ(e.what(), "Model not set");
          throw;
        }
      },
      kavel_utils::Fatal);
  k.step_worlds_with(1s);  // no model: nothing
  for (float h : {0.0f, -0.01f, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::infinity()}) {
    auto r = k.set_model(chain_model(h));
    ASSERT_FALSE(r.has_value()) << h;
    EXPECT_EQ(r.error().rfind("timestep must be positive and finite, got ", 0), 0u);
    EXPECT_EQ(k.model(), nullptr);
  }
  EXPECT_EQ(k.set_model(chain_model(0.01f)).value(), 1u);
  EXPECT_THROW(k.set_model(chain_model(0.01f)), kavel_utils::Fatal);
  k.clear();
  EXPECT_EQ(k.set_model(chain_model(0.01f)).value(), 2u);
}

TEST(SimResource, ResetKeepsPauseAndBudget) {
  Kavelune k = resource(0.01f, 1);
  SimWorld& w = k.worlds[0];
  int hooks = 0;
  w.reset_hooks.push_back([&](const AnySet&, AnySet& data) {
    ++hooks;
    data.get_mut<DofKinematics>().dof_pos[0] = 0.5f;
  });
  w.paused = true;
  w.time_budget = 3ms;
  k.step_worlds();
  k.reset_worlds();
  EXPECT_EQ(hooks, 1);
  EXPECT_TRUE(w.paused);
  EXPECT_EQ(w.time_budget, 3ms);
  EXPECT_EQ(w.sim_time, 0ms);
  EXPECT_FALSE(w.data.contains<FrameData>());
  EXPECT_EQ(w.data.get<DofKinematics>().dof_pos[0], 0.5f);  // the hook ran, then the forward pass
}

TEST(SimResource, KeyframesAreCheckedBeforeAnyWorldIsTouched) {
  Kavelune k = resource(0.002f, 2);
  k.worlds[1].data.get_mut<DofKinematics>().dof_vel = {7, 7};
  Keyframe per_world{{0.1f, 0.2f, 0.3f, 0.4f}, {}, {}, "two", 1.0f};
  ASSERT_TRUE(k.apply_keyframe(per_world, false));
  EXPECT_EQ(k.worlds[1].data.get<DofKinematics>().dof_pos, (std::vector<Real>{0.3f, 0.4f}));
  EXPECT_EQ(k.worlds[1].data.get<DofKinematics>().dof_vel, (std::vector<Real>{7, 7}));
  EXPECT_EQ(steps(k.worlds[0]), 499u);  // 1.0f / 0.002f = 499.99997 in f32
  EXPECT_EQ(k.worlds[0].sim_time, 1s);
  ASSERT_TRUE(k.apply_keyframe(per_world, true));
  EXPECT_EQ(k.worlds[1].data.get<DofKinematics>().dof_pos, (std::vector<Real>{0.1f, 0.2f}));

  struct Case {
    Keyframe k;
    bool first_row_for_all;
    const char* expected;
  };
  const Case refused[] = {
      {{{0.1f, 0.2f}, {}, {}, {}, {}},
       false,
       "keyframe qpos holds 2 values, but 2 row(s) of 2 are needed"},
      {{{0.1f, 0.2f, 0.3f}, {}, {}, {}, {}},
       true,
       "keyframe qpos holds 3 values, but 1 row(s) of 2 are needed"},
      {{{}, {1}, {}, {}, {}}, true, "keyframe qvel holds 1 values, but 1 row(s) of 2 are needed"},
      {{{}, {}, {1}, {}, {}}, true, "keyframe ctrl holds 1 values, but 1 row(s) of 0 are needed"},
      {{{}, {}, {}, {}, -1.0f}, true, "keyframe time -1 is not a finite, non-negative time"},
  };
  for (const Case& c : refused) {
    auto r = k.apply_keyframe(c.k, c.first_row_for_all);
    ASSERT_FALSE(r.has_value()) << c.expected;
    EXPECT_EQ(r.error(), c.expected);
    EXPECT_EQ(k.worlds[1].data.get<DofKinematics>().dof_pos, (std::vector<Real>{0.1f, 0.2f}));
  }
  EXPECT_EQ(keyframe_step_count(1.0f, 0.125f), 8u);
  EXPECT_EQ(keyframe_step_count(std::nanf(""), 0.125f), 0u);
  EXPECT_EQ(keyframe_step_count(1e30f, 0.125f), 4294967295u);
}

// 1001 worlds take the worker pool; each ends exactly as when stepped alone.
TEST(SimResource, ManyWorldsOnThePoolMatchSteppingInOrder) {
  constexpr std::size_t kWorlds = 1001;
  Kavelune k = resource(0.005f, kWorlds);
  std::vector<AnySet> alone;
  for (std::size_t i = 0; i < kWorlds; ++i) {
    const Real q = Real(0.001) * Real(i);
    k.worlds[i].data.get_mut<DofKinematics>().dof_pos = {q, -q};
    alone.push_back(new_world_data(*k.model()));
    alone.back().get_mut<DofKinematics>().dof_pos = {q, -q};
  }
  for (SimWorld& w : k.worlds) w.time_budget = 1h;  // steps count must not depend on load
  k.forward_worlds();
  k.step_worlds_with(50ms);
  for (std::size_t i = 0; i < kWorlds; ++i) {
    forward_world(*k.model(), alone[i]);
    for (int s = 0; s < 10; ++s) step_world(*k.model(), alone[i]);
    ASSERT_EQ(steps(k.worlds[i]), 10u);
    ASSERT_EQ(k.worlds[i].data.get<DofKinematics>().dof_pos, alone[i].get<DofKinematics>().dof_pos)
        << i;
  }
}

TEST(SimCommands, KeyframeCommandAndJointChanges) {
  EXPECT_TRUE(apply_load_keyframe_cmd(nullptr, {Keyframe{}, {KeyframeTarget::AllWorlds{true}}}));
  Kavelune k = resource(0.01f, 2);
  Keyframe one{{0.3f, 0.4f}, {}, {}, {}, 2.0f};
  ASSERT_TRUE(apply_load_keyframe_cmd(&k, {one, {KeyframeTarget::SingleWorld{1}}}));
  EXPECT_EQ(k.worlds[1].sim_time, 2s);
  EXPECT_EQ(k.worlds[0].sim_time, 0s);
  EXPECT_EQ(k.worlds[1].data.get<DofKinematics>().dof_pos, (std::vector<Real>{0.3f, 0.4f}));
  EXPECT_EQ(k.worlds[0].data.get<DofKinematics>().dof_pos, (std::vector<Real>{0, 0}));
  EXPECT_EQ(apply_load_keyframe_cmd(&k, {one, {KeyframeTarget::SingleWorld{2}}}).error(),
            "keyframe for world 2, but there are 2 worlds");
  Keyframe two_rows{{1, 2, 3, 4}, {}, {}, {}, {}};
  EXPECT_EQ(apply_load_keyframe_cmd(&k, {two_rows, {KeyframeTarget::SingleWorld{0}}}).error(),
            "keyframe for a single world must hold one row");
  ASSERT_TRUE(apply_load_keyframe_cmd(&k, {one, {KeyframeTarget::AllWorlds{true}}}));
  EXPECT_EQ(k.worlds[0].data.get<DofKinematics>().dof_pos, (std::vector<Real>{0.3f, 0.4f}));

  JointValuesChangedReader reader{3};
  int forwarded = 0;
  while (sys_handle_joint_changes(reader, k)) ++forwarded;
  EXPECT_EQ(forwarded, 3);
}
