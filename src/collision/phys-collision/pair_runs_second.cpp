// Run functions of the lists from kRunSplit on (see pair_runs.h).
#include "collision/phys-collision/pair_run_fns.h"

namespace phys_collision::detail {

const std::array<RunFn, kPairListCount - kRunSplit> kRunFnsSecond =
    run_fns<kRunSplit>(std::make_index_sequence<kPairListCount - kRunSplit>{});

}  // namespace phys_collision::detail
