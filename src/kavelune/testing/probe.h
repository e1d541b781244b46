#pragma once
// The parts the thread-count probes share (the benchmarks step their
// batches with the same step_worlds): size the shared pool from the command
// line, step a batch of worlds in parts on it, and print values as their full
// bit patterns (one hex word per line), so two runs compare equal only when
// every bit agrees.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "brevant-parallel/fork_join.h"
#include "brevant-parallel/thread_pool.h"
#include "kavelune-core/spatial.h"
#include "kavelune/step/world_step.h"

namespace kavelune::testing {

// Sizes the shared pool to the thread count in `arg`; false if it could not.
inline bool init_probe_pool(const char* arg) {
  brevant_parallel::ThreadPoolConfig config;
  config.num_threads = std::strtoul(arg, nullptr, 10);
  return brevant_parallel::init_shared_thread_pool(config).has_value();
}

// Steps every world `steps` times, the worlds split in parts over the
// shared pool.
inline void step_worlds(const kavelune_core::AnySet& model,
                        std::vector<kavelune_core::AnySet>& worlds, int steps = 1) {
  for (int n = 0; n < steps; ++n) {
    brevant_parallel::for_each_part(brevant_parallel::shared_thread_pool(), worlds.size(),
                                    [&](std::size_t b, std::size_t e) {
                                      for (std::size_t i = b; i < e; ++i) {
                                        step_world(model, worlds[i]);
                                      }
                                    });
  }
}

inline void print_bits(const std::vector<kavelune_core::Real>& values) {
  using Real = kavelune_core::Real;
  using Bits = std::conditional_t<sizeof(Real) == 8, std::uint64_t, std::uint32_t>;
  for (Real v : values) {
    Bits bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::printf("%0*llx\n", int(2 * sizeof bits), static_cast<unsigned long long>(bits));
  }
}

}  // namespace kavelune::testing
