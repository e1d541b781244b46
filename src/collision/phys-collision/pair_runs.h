#pragma once
// The run function of every typed list: its pair task with the list's tester
// from the task table. Instantiating all forty is the heaviest compile of the
// narrow phase, so the table is filled by two units, pair_runs_first.cpp for
// the lists below kRunSplit and pair_runs_second.cpp for the rest.

#include <array>
#include <cstddef>
#include <utility>

#include "collision/phys-collision/collision_batches.h"

namespace phys_collision::detail {

using RunFn = void (*)(CollisionBatches&, const ShapeContainer*, ManifoldSink&);

inline constexpr std::size_t kRunSplit = 20;
extern const std::array<RunFn, kRunSplit> kRunFnsFirst;
extern const std::array<RunFn, kPairListCount - kRunSplit> kRunFnsSecond;

}  // namespace phys_collision::detail
