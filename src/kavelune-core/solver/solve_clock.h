#pragma once
// The identity of the solving thread and the solve's wall clock, as every
// solver reports them in its SolverOutput.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace kavelune_core::solver {

inline std::uint64_t solving_thread_id() {
  return static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

using SolveClock = std::chrono::steady_clock;

}  // namespace kavelune_core::solver
