// A warmed-up step of a resting box carrying every sensor kind (frame,
// accelerometer, joint-free subtree, touch, contact, static, scanning and
// multi-chunk lidars) allocates nothing. Each thread's scratch is made on its
// first use, so the pool is kept at two threads: the warm-up then reaches
// every thread that casts lidar chunks.
#include <gtest/gtest.h>

#include "brevant-parallel/thread_pool.h"
#include "kavel-utils/testing/counting_allocator.h"
#include "kavelune-sensors/model.h"
#include "kavelune-sensors/tests/all_sensors_scene.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

KAVEL_COUNTING_ALLOCATOR;

using kavel_utils::testing::g_allocations;
using kavel_utils::testing::g_counting;

TEST(SteadyState, SensorStagesAllocateNothing) {
  brevant_parallel::ThreadPoolConfig config;
  config.num_threads = 2;
  ASSERT_TRUE(brevant_parallel::init_shared_thread_pool(config));
  const auto model = kavelune_sensors::testing::all_sensors_box_model();
  auto world = kavelune::testing::contact_scene_world(model, "box_on_plane");
  for (int n = 0; n < 100; ++n) kavelune::step_world(model, world);  // warm-up
  g_allocations = 0;
  g_counting = true;
  for (int n = 0; n < 100; ++n) kavelune::step_world(model, world);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_GT(world.get<kavelune_sensors::SensorData>().values.size(), 500u);
}
