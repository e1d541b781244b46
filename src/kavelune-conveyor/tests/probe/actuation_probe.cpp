// Steps 16 worlds of the actuation scene on a shared pool of the thread count
// given as the argument and prints the bit patterns of every world's final
// positions and velocities, one hex word per line. The pool can be sized once
// per process, so the determinism test compares runs of this probe.
#include <cstdio>
#include <vector>

#include "kavelune-conveyor/testing/actuation_scene.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune/testing/probe.h"

int main(int argc, char** argv) {
  using kavelune::testing::print_bits;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <threads>\n", argv[0]);
    return 2;
  }
  if (!kavelune::testing::init_probe_pool(argv[1])) return 3;
  const auto model = kavelune_conveyor::testing::actuation_model();
  std::vector<kavelune_core::AnySet> worlds;
  for (int i = 0; i < 16; ++i)
    worlds.push_back(kavelune_conveyor::testing::actuation_world_data(model, i));
  kavelune::testing::step_worlds(model, worlds, 200);
  for (const auto& w : worlds) {
    const auto& dofs = w.get<kavelune_core::data::DofKinematics>();
    print_bits(dofs.dof_pos);
    print_bits(dofs.dof_vel);
  }
  return 0;
}
