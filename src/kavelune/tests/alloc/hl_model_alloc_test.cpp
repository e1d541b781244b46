// Once warm, the high-level readers allocate nothing: apparent link
// transforms from a dof-position array and a chain's tip Jacobian.
#include <gtest/gtest.h>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavel-utils/testing/counting_allocator.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune-hl/model/chain.h"
#include "kavelune-hl/pipeline/link_transforms.h"
#include "kavelune-hl/testing/scene_records.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

KAVEL_COUNTING_ALLOCATOR;

using kavel_utils::testing::g_allocations;
using kavel_utils::testing::g_counting;
using kavelune_core::AnySet;
namespace kd = kavelune_core::data;

TEST(SteadyState, HighLevelReadersAllocateNothing) {
  const AnySet humanoid = kavelune::testing::contact_scene("capsule_humanoid");
  const AnySet hw = kavelune::testing::contact_scene_world(humanoid, "capsule_humanoid");
  const std::vector<kavelune_core::Real> q = hw.get<kd::DofKinematics>().dof_pos;
  ASSERT_EQ(humanoid.get<kavelune_core::model::LowPhyScene>().num_dof_vel, 27u);

  auto arm = kavelune_hl::testing::compile_link_tree(kavelune_hl::testing::seven_dof_arm());
  ASSERT_TRUE(arm);
  AnySet world = kavelune_core::model::new_world_data(*arm);
  kavelune::forward_world(*arm, world);
  const auto chain = kavelune_hl::Chain::create(*arm, "l6", "l0");
  ASSERT_TRUE(chain);

  kavel_utils::WorkspacePool pool;
  kavelune_hl::Jacobian J;
  auto run = [&] {
    for (int n = 0; n < 10; ++n) {
      auto t = kavelune_hl::apparent_link_transforms(humanoid, q, pool);
      chain->tip_jacobian(*arm, world, J);
    }
  };
  g_counting = true;
  run();  // warm-up
  g_counting = false;
  ASSERT_GT(g_allocations.load(), 0);
  g_allocations = 0;
  g_counting = true;
  run();
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(J.cols, 7u);
}
