// Run functions of the lists below kRunSplit (see pair_runs.h).
#include "collision/phys-collision/pair_run_fns.h"

namespace phys_collision::detail {

const std::array<RunFn, kRunSplit> kRunFnsFirst = run_fns<0>(std::make_index_sequence<kRunSplit>{});

}  // namespace phys_collision::detail
