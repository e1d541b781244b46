#pragma once
// The run function of a typed list and a table of them over a range of lists,
// for the two units that fill the run table (pair_runs.h); each includes the
// whole task table but instantiates only its own lists.

#include <array>
#include <cstddef>
#include <utility>

#include "collision/phys-collision/pair_runs.h"
#include "collision/phys-collision/task_table.h"

namespace phys_collision::detail {

template <PairList L>
void run_list(CollisionBatches& b, const ShapeContainer* container, ManifoldSink& sink) {
  if constexpr (TaskRow<L>::kHasTask) {
    run_pair_task<L>(b.list<L>(), b.results(), sink, container);
  }
}

template <std::size_t First, std::size_t... I>
constexpr std::array<RunFn, sizeof...(I)> run_fns(std::index_sequence<I...>) {
  return {&run_list<static_cast<PairList>(First + I)>...};
}

}  // namespace phys_collision::detail
