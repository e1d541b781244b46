// A warmed-up step of a contact scene (detection, row data, contact rows,
// solve, forces and both reports) must allocate nothing: this binary replaces
// the global operator new to count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>

#include "kavel-utils/testing/counting_allocator.h"
#include "kavelune-collision/data.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/report.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"

KAVEL_COUNTING_ALLOCATOR;

using kavel_utils::testing::g_allocations;
using kavel_utils::testing::g_counting;

namespace kavelune_collision {
namespace {

using kavelune::testing::ContactSceneParams;
using kavelune_core::AnySet;

struct Case {
  std::string_view scene;
  std::uint32_t condim;  // 6 adds torsional and rolling rows
  kavelune_core::SolverKind solver;
  int settle;  // steps until the contact set stops changing
  Real margin = Real(0.001);
};

TEST(SteadyState, ContactStepsAllocateNothing) {
  const Case cases[] = {
      {"box_on_plane", 3, kavelune_core::SolverKind::PGS, 50},
      {"stack10", 3, kavelune_core::SolverKind::PGS, 50},
      {"stack10", 3, kavelune_core::SolverKind::Newton, 50},
      {"spinning_sphere", 6, kavelune_core::SolverKind::PGS, 50},
      // The humanoid has no actuators: it folds up and lies on the ground
      // (about ten contacts) after some three seconds.
      {"capsule_humanoid", 3, kavelune_core::SolverKind::PGS, 2000},
      {"capsule_humanoid", 3, kavelune_core::SolverKind::Newton, 2000},
      // Height-field pairs go through the plug-in's triangle lists and the
      // concave reduction; their contacts start at the surface, so the
      // resting bodies keep them steadily without a margin.
      {"terrain", 3, kavelune_core::SolverKind::PGS, 50, 0},
      {"terrain", 3, kavelune_core::SolverKind::Newton, 50, 0},
      // SDF pairs run the sampling search on the batch set's kept lists.
      {"box_on_sdf", 3, kavelune_core::SolverKind::PGS, 50},
  };
  for (const Case& c : cases) {
    ContactSceneParams p;
    p.condim = c.condim;
    p.torsional = c.condim == 6 ? Real(0.01) : 0;
    p.rolling = c.condim == 6 ? Real(0.001) : 0;
    p.solver_kind = c.solver;
    p.margin = c.margin;
    AnySet model = kavelune::testing::contact_scene(c.scene, p);
    auto& cm = model.get_mut<ContactModel>();
    cm.contact_forces_report = true;
    cm.contacting_geoms_report = true;
    AnySet world = kavelune::testing::contact_scene_world(model, c.scene, p);
    g_allocations = 0;
    g_counting = true;
    for (int n = 0; n < c.settle; ++n) kavelune::step_world(model, world);  // warm-up
    g_counting = false;
    ASSERT_GT(g_allocations.load(), 0);  // the counter does see allocations

    g_allocations = 0;
    g_counting = true;
    for (int n = 0; n < 100; ++n) kavelune::step_world(model, world);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0)
        << c.scene << " solver " << kavelune_core::solver_kind_name(c.solver);
    EXPECT_GT(world.get<ContactData>().contacts.size(), 0u) << c.scene;
    const ContactReport& r = world.get<ContactReport>();
    EXPECT_TRUE(r.contact_forces && r.contacting_geoms) << c.scene;
  }
}

}  // namespace
}  // namespace kavelune_collision
