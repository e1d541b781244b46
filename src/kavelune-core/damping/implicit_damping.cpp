#include "kavelune-core/damping/implicit_damping.h"

#include "kavel-utils/fatal.h"

namespace kavelune_core {

void ImplicitDampingForces::reset(uint64_t columns) {
  dampings.clear();
  col_indices.clear();
  values.clear();
  row_offsets.clear();
  row_offsets.push_back(0);
  n_cols = columns;
}

void MassGroupToDampingForces::reset(std::size_t num_mass_groups) {
  heads.assign(num_mass_groups, Head{});
  nodes.clear();
}

void MassGroupToDampingForces::push(uint64_t mass_group, uint64_t row) {
  kavel_utils::check_index(mass_group, heads.size(), "mass group damping list");
  int64_t n = static_cast<int64_t>(nodes.size());
  nodes.push_back(Node{row, -1});
  Head& h = heads[mass_group];
  if (h.last == -1) {
    h.first = n;
  } else {
    nodes[static_cast<uint64_t>(h.last)].next = n;
  }
  h.last = n;
}

}  // namespace kavelune_core
