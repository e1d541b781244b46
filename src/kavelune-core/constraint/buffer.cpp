#include "kavelune-core/constraint/buffer.h"

#include <cmath>
#include <type_traits>

#include "kavel-utils/fatal.h"

namespace kavelune_core {

void require_pushed(bool pushed) {
  if (!pushed) kavel_utils::fatal("The jacobian must be valid");
}

template <class Row>
bool ConstraintBuffer<Row>::push_row(std::span<const JacobianEntry> entries, const Row& row,
                                     Real warm_start) {
  const std::size_t start = values.size();
  for (const JacobianEntry& e : entries) {
    if (!(std::fabs(e.value) > kJacobianEpsilon)) continue;
    // Insert by ascending dof; rows are short, so a linear insertion is cheapest.
    std::size_t pos = col_indices.size();
    while (pos > start && col_indices[pos - 1] > e.dof) --pos;
    if (pos > start && col_indices[pos - 1] == e.dof) {
      values[pos - 1] += e.value;
      continue;
    }
    col_indices.insert(col_indices.begin() + static_cast<std::ptrdiff_t>(pos), e.dof);
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(pos), e.value);
  }
  // Summed duplicates may have cancelled out.
  std::size_t w = start;
  for (std::size_t r = start; r < values.size(); ++r) {
    if (std::fabs(values[r]) > kJacobianEpsilon) {
      col_indices[w] = col_indices[r];
      values[w] = values[r];
      ++w;
    }
  }
  col_indices.resize(w);
  values.resize(w);
  if (w == start) return false;

  if constexpr (std::is_same_v<Row, UnilateralRowInfo>) {
    if (row.tangent_friction.is_present() &&
        !(row.tangent_friction.normal_jacobi_index < rows.size())) {
      col_indices.resize(start);
      values.resize(start);
      kavel_utils::fatal("assertion failed: friction.normal_jacobi_index < constraint_index");
    }
  }
  row_offsets.push_back(values.size());
  rows.push_back(row);
  warm_starts.push_back(warm_start);
  return true;
}

template class ConstraintBuffer<UnilateralRowInfo>;
template class ConstraintBuffer<EqualityRowInfo>;

}  // namespace kavelune_core
