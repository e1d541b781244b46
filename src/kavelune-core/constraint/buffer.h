#pragma once
// A growing set of constraint rows: the Jacobian as compressed sparse rows over
// the world's dofs, one row record and one warm start per row. The step keeps
// two, unilateral and equality, inside its ConstraintData; plug-ins append to
// them through push_row only.
//
// Invariants: entries of magnitude <= kJacobianEpsilon are never stored, a row
// has at least one entry, and a row's columns ascend.

#include <cstdint>
#include <span>
#include <vector>

#include "kavelune-core/constraint/row_info.h"

namespace kavelune_core {

inline constexpr Real kJacobianEpsilon = Real(1e-4);

struct JacobianEntry {
  uint64_t dof = 0;
  Real value = 0;
};

template <class Row>
class ConstraintBuffer {
 public:
  std::vector<uint64_t> col_indices;
  std::vector<uint64_t> row_offsets{0};
  std::vector<Real> values;
  uint64_t n_cols = 0;
  std::vector<Row> rows;
  std::vector<Real> warm_starts;

  std::size_t row_count() const { return rows.size(); }

  // Empties the buffer (storage kept) for a world with n_cols dofs.
  void reset(uint64_t columns) {
    col_indices.clear();
    values.clear();
    rows.clear();
    warm_starts.clear();
    row_offsets.clear();
    row_offsets.push_back(0);
    n_cols = columns;
  }

  // Appends one row. Entries at or below kJacobianEpsilon are dropped, the rest
  // are stored by ascending dof (duplicates of a dof summed). Returns false and
  // stores nothing when no entry remains: such a row is degenerate (a contact
  // whose normal passes through every joint axis, an anchor on a hinge axis),
  // and the caller skips it; callers whose rows can never be degenerate treat
  // false as a broken invariant (require_pushed).
  bool push_row(std::span<const JacobianEntry> entries, const Row& row, Real warm_start);

  // Entries of row r.
  std::span<const uint64_t> row_cols(std::size_t r) const {
    return {col_indices.data() + row_offsets[r], row_offsets[r + 1] - row_offsets[r]};
  }
  std::span<const Real> row_values(std::size_t r) const {
    return {values.data() + row_offsets[r], row_offsets[r + 1] - row_offsets[r]};
  }
};

using UnilateralBuffer = ConstraintBuffer<UnilateralRowInfo>;
using EqualityBuffer = ConstraintBuffer<EqualityRowInfo>;

// For plug-ins whose rows always have an entry (unit joint rows): a refused
// push is a broken invariant.
void require_pushed(bool pushed);

extern template class ConstraintBuffer<UnilateralRowInfo>;
extern template class ConstraintBuffer<EqualityRowInfo>;

}  // namespace kavelune_core
