// Steps the four-chain world on a shared pool of the thread count given as
// the only argument and prints the bit patterns of the final positions, one
// hex word per line. The pool can be sized once per process, so the
// determinism test compares runs of this probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brevant-parallel/thread_pool.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/core_sets.h"
#include "kavelune/step/world_step.h"
#include "kavelune/testing/step_models.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <threads>\n", argv[0]);
    return 2;
  }
  brevant_parallel::ThreadPoolConfig config;
  config.num_threads = std::strtoul(argv[1], nullptr, 10);
  if (!brevant_parallel::init_shared_thread_pool(config)) return 3;
  using namespace kavelune;
  AnySet model = testing::parallel_chains_model(testing::kParallelChainLengths);
  AnySet world = kavelune_core::model::new_world_data(model);
  testing::bend_chains(model, world);
  for (int n = 0; n < 30; ++n) step_world(model, world);
  for (float q : world.get<kavelune_core::data::DofKinematics>().dof_pos) {
    unsigned bits;
    std::memcpy(&bits, &q, sizeof bits);
    std::printf("%08x\n", bits);
  }
  return 0;
}
