// Per-world step timing: the 60-sample window with its carried mean, the
// wrapping counter, and what a step, a failed step and a forward pass leave.
#include <gtest/gtest.h>

#include <limits>

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-core/model/options.h"
#include "kavelune/step/frame_data.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

using namespace kavelune;
using kavelune_core::AnySet;

TEST(FrameData, WindowKeepsTheLastSixtySamples) {
  FrameData f;
  f.push_frame_time(0.004f);
  EXPECT_EQ(f.len, 1u);
  EXPECT_EQ(f.last_frame_time, 0.004f);
  EXPECT_EQ(f.mean_frame_time, 0.004f);
  for (int i = 2; i <= 61; ++i) f.push_frame_time(0.001f * float(i));
  ASSERT_EQ(f.len, 60u);
  EXPECT_FLOAT_EQ(f.frame_time(0), 0.002f);  // the first sample was dropped, not the second
  EXPECT_FLOAT_EQ(f.frame_time(59), 0.061f);
  EXPECT_EQ(f.last_frame_time, f.frame_time(59));
  EXPECT_NEAR(f.mean_frame_time, 0.0315f, 1e-6f);  // mean of 2..61 ms
  for (int i = 0; i < 1000; ++i) f.push_frame_time(0.01f);
  EXPECT_NEAR(f.mean_frame_time, 0.01f, 1e-6f);
  EXPECT_FLOAT_EQ(duration_seconds_f32(std::chrono::milliseconds(2500)), 2.5f);
}

TEST(FrameData, StepsCountAndTimeForwardPassesDoNot) {
  AnySet model = kavelune::testing::make_step_model("hinge_chain2");
  AnySet world = kavelune_core::model::new_world_data(model);
  forward_world(model, world);
  EXPECT_FALSE(world.contains<FrameData>());

  step_world(model, world);
  const FrameData& f = world.get<FrameData>();
  EXPECT_EQ(f.step_count, 1u);
  EXPECT_EQ(f.len, 1u);
  EXPECT_FALSE(f.step_start.has_value());
  EXPECT_GT(f.last_frame_time, 0.0f);
  EXPECT_EQ(f.mean_frame_time, f.last_frame_time);
  EXPECT_EQ(f.frame_time(0), f.last_frame_time);

  for (int i = 0; i < 70; ++i) step_world(model, world);
  EXPECT_EQ(f.step_count, 71u);
  EXPECT_EQ(f.len, 60u);
  forward_world(model, world);
  EXPECT_EQ(f.step_count, 71u);

  world.get_mut<FrameData>().step_count = std::numeric_limits<std::uint32_t>::max();
  step_world(model, world);
  EXPECT_EQ(f.step_count, 0u);
}

TEST(FrameData, AFailedStepIsNotCounted) {
  AnySet model = kavelune::testing::make_step_model("hinge_chain2");
  AnySet world = kavelune_core::model::new_world_data(model);
  step_world(model, world);
  const auto options = model.remove<kavelune_core::model::Options>();
  ASSERT_TRUE(options.has_value());
  EXPECT_THROW(step_world(model, world), kavel_utils::Fatal);
  const FrameData& f = world.get<FrameData>();
  EXPECT_EQ(f.step_count, 1u);
  EXPECT_TRUE(f.step_start.has_value());
  EXPECT_EQ(f.len, 1u);
  model.insert(*options);
  step_world(model, world);
  EXPECT_EQ(f.step_count, 2u);
  EXPECT_EQ(f.len, 2u);
  EXPECT_FALSE(f.step_start.has_value());
}
