// Steps 16 worlds of the actuation scene on a shared pool of the thread count
// given as the argument and prints the bit patterns of every world's final
// positions and velocities, one hex word per line. The pool can be sized once
// per process, so the determinism test compares runs of this probe.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "brevant-parallel/fork_join.h"
#include "brevant-parallel/thread_pool.h"
#include "kavelune-conveyor/testing/actuation_scene.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune/step/world_step.h"

namespace {
using kavelune_core::Real;
using Bits = std::conditional_t<sizeof(Real) == 8, std::uint64_t, std::uint32_t>;
void print_bits(const std::vector<Real>& values) {
  for (Real v : values) {
    Bits bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::printf("%0*llx\n", int(2 * sizeof bits), static_cast<unsigned long long>(bits));
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <threads>\n", argv[0]);
    return 2;
  }
  brevant_parallel::ThreadPoolConfig config;
  config.num_threads = std::strtoul(argv[1], nullptr, 10);
  if (!brevant_parallel::init_shared_thread_pool(config)) return 3;
  const auto model = kavelune_conveyor::testing::actuation_model();
  std::vector<kavelune_core::AnySet> worlds;
  for (int i = 0; i < 16; ++i)
    worlds.push_back(kavelune_conveyor::testing::actuation_world_data(model, i));
  for (int n = 0; n < 200; ++n) {
    brevant_parallel::for_each_part(brevant_parallel::shared_thread_pool(), worlds.size(),
                                    [&](std::size_t b, std::size_t e) {
                                      for (std::size_t i = b; i < e; ++i) {
                                        kavelune::step_world(model, worlds[i]);
                                      }
                                    });
  }
  for (const auto& w : worlds) {
    const auto& dofs = w.get<kavelune_core::data::DofKinematics>();
    print_bits(dofs.dof_pos);
    print_bits(dofs.dof_vel);
  }
  return 0;
}
