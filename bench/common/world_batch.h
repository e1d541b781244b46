#pragma once
// Pieces shared by the benchmarks that step a batch of worlds of one model on
// the shared pool: the step over all worlds, the hash that shows runs on
// different thread counts agree, and the timed loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "brevant-parallel/thread_pool.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune/testing/probe.h"

namespace bench_common {

// One step of every world, in parts over the worlds (the probes' step).
using kavelune::testing::step_worlds;

// FNV-1a over the bits of every world's joint positions, so a wrong result
// cannot pass as a fast one.
inline std::uint64_t position_hash(const std::vector<kavelune_core::AnySet>& worlds) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const kavelune_core::AnySet& world : worlds) {
    for (kavelune_core::Real q : world.get<kavelune_core::data::DofKinematics>().dof_pos) {
      // Every bit of Real, in either precision.
      std::conditional_t<sizeof q == 8, std::uint64_t, std::uint32_t> bits;
      std::memcpy(&bits, &q, sizeof bits);
      h = (h ^ bits) * 0x100000001b3ull;
    }
  }
  return h;
}

// The benchmark loop over `step_all`, which steps `worlds` worlds once. Sets
// the "steps/s" counter and the items processed; returns the world steps per
// second of wall time over the whole loop.
template <class StepAll>
double time_world_steps(benchmark::State& state, std::size_t worlds, StepAll&& step_all) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) step_all();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["steps/s"] =
      benchmark::Counter(double(state.iterations()) * worlds, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * worlds);
  return double(state.iterations()) * worlds / elapsed.count();
}

}  // namespace bench_common
