// Steps one world on a shared pool of the thread count given as the first
// argument and prints the full bit patterns of the final positions and
// velocities (every bit of Real), one hex word per line. The second argument
// names the world: "chains" (the four-chain world, the default) or a contact
// scene. The pool can be sized once per process, so the determinism tests
// compare runs of this probe.
#include <cstdio>
#include <string_view>

#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/contact_scenes.h"
#include "kavelune/testing/probe.h"
#include "kavelune/testing/step_models.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <threads> [chains | <contact scene>]\n", argv[0]);
    return 2;
  }
  if (!kavelune::testing::init_probe_pool(argv[1])) return 3;
  using namespace kavelune;
  const std::string_view scene = argc == 3 ? argv[2] : "chains";
  AnySet model, world;
  int steps = 30;
  if (scene == "chains") {
    model = testing::parallel_chains_model(testing::kParallelChainLengths);
    world = kavelune_core::model::new_world_data(model);
    testing::bend_chains(model, world);
  } else {
    model = testing::contact_scene(scene);
    world = testing::contact_scene_world(model, scene);
    steps = 200;
  }
  for (int n = 0; n < steps; ++n) step_world(model, world);
  const auto& dofs = world.get<kavelune_core::data::DofKinematics>();
  testing::print_bits(dofs.dof_pos);
  testing::print_bits(dofs.dof_vel);
  return 0;
}
