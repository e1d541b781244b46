// Run functions of the lists below kRunSplit (see pair_runs.h).
#include "collision/phys-collision/pair_runs.h"
#include "collision/phys-collision/task_table.h"

namespace phys_collision::detail {

namespace {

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

}  // namespace

const std::array<RunFn, kRunSplit> kRunFnsFirst = run_fns<0>(std::make_index_sequence<kRunSplit>{});

}  // namespace phys_collision::detail
