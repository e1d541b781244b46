#pragma once
// Per-world warm-start slots of a constraint plug-in's rows: one slot per row
// the plug-in may push. `active` marks the slots that pushed a row in the
// current step; after the solve, the plug-in's impulses go back into exactly
// those slots, in push order, never past the plug-in's own row range. A slot
// that did not push keeps its impulse for when it pushes again.

#include <cstdint>
#include <span>
#include <vector>

#include "kavelune-core/constraint/plugin.h"

namespace kavelune_core {

struct RowSlot {
  Real impulse = 0;
  bool active = false;
};
using RowSlots = std::vector<RowSlot>;

inline void clear_active(std::span<RowSlot> slots) {
  for (RowSlot& s : slots) s.active = false;
}

// Stores the plug-in's unilateral (equality) impulses from row `cursor` on
// into the active slots; returns the next row.
inline uint64_t store_unilateral_impulses(std::span<RowSlot> slots,
                                          const pipeline::AfterSolveContext& ctx,
                                          uint64_t cursor = 0) {
  for (RowSlot& s : slots) {
    if (!s.active) continue;
    if (cursor >= ctx.unilateral_count()) break;
    s.impulse = ctx.unilateral_lambda(cursor++);
  }
  return cursor;
}
inline uint64_t store_equality_impulses(std::span<RowSlot> slots,
                                        const pipeline::AfterSolveContext& ctx,
                                        uint64_t cursor = 0) {
  for (RowSlot& s : slots) {
    if (!s.active) continue;
    if (cursor >= ctx.equality_count()) break;
    s.impulse = ctx.equality_lambda(cursor++);
  }
  return cursor;
}

}  // namespace kavelune_core
