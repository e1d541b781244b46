#pragma once
// Uniform 2D grid over a set of boxed items (the flattest axis of their union
// is dropped, so a scene spread over the ground becomes a planar grid). It
// aims at about ten items per cell, never fewer than 2x2 cells. A pair is
// reported only in the lowest cell its two items share, so no set of seen
// pairs is needed.
//
// Cells live in a flat open-addressing table and a pool of cell records that
// keep their list capacity across resets: a warm search allocates nothing.
// Filled cells are walked in the order they were first filled, which makes
// the output order deterministic.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavelune-broadphase/aabb.h"
#include "kavelune-broadphase/ordered_pair.h"

namespace kavelune_broadphase {

struct CellKey {
  std::uint64_t u = 0;
  std::uint64_t v = 0;
  friend bool operator==(const CellKey&, const CellKey&) = default;
};

// An item in a cell, with the lowest cell its box covers (so the pair walk
// need not recompute ranges).
struct GridEntry {
  std::uint64_t id = 0;
  std::int64_t lo_u = 0;
  std::int64_t lo_v = 0;
};

struct GridCell {
  std::vector<GridEntry> first;
  std::vector<GridEntry> second;
};

// Inclusive cell bounds of a box along u and v.
struct CellRange {
  std::int64_t lo_u = 0, hi_u = -1, lo_v = 0, hi_v = -1;
  bool empty() const { return lo_u > hi_u || lo_v > hi_v; }
};

class SpatialGrid {
 public:
  // Dropped axis (0 x, 1 y, 2 z); u and v are the other two, ascending.
  std::uint64_t axis = 2;
  float lower[2] = {0, 0};
  float upper[2] = {0, 0};
  std::uint64_t counts[2] = {0, 0};
  float cell_size[2] = {0, 0};
  bool has_second = false;

  // Back to the reset state, keeping every allocation.
  void reset();

  // Sizes the grid for `n` items whose boxes unite to `bounds`.
  void size_for(const Aabb3& bounds, std::size_t n);

  CellRange cell_range(const Aabb3& box) const;

  // Puts each boxed item into every cell its box covers. `box_of(id)` returns
  // a pointer to the item's box or nullptr when it has none.
  template <class BoxOf>
  void insert_items(std::span<const std::uint64_t> items, bool into_second, BoxOf&& box_of) {
    if (into_second) has_second = true;
    for (std::uint64_t id : items) {
      const Aabb3* b = box_of(id);
      if (!b) continue;
      const CellRange r = cell_range(*b);
      for (std::int64_t u = r.lo_u; u <= r.hi_u; ++u) {
        for (std::int64_t v = r.lo_v; v <= r.hi_v; ++v) {
          GridCell& cell = cells_[find_or_create(CellKey{std::uint64_t(u), std::uint64_t(v)})];
          (into_second ? cell.second : cell.first).push_back(GridEntry{id, r.lo_u, r.lo_v});
        }
      }
    }
  }

  // Calls take(a, b) once per pair of items sharing a cell: within `first`,
  // or first x second when a second slice was inserted.
  template <class Take>
  void pair_walk(Take&& take) const {
    for (std::size_t k = 0; k < used_; ++k) {
      const CellKey key = keys_[k];
      const GridCell& cell = cells_[k];
      auto consider = [&](const GridEntry& a, const GridEntry& b) {
        const CellKey lowest{std::uint64_t(std::max(a.lo_u, b.lo_u)),
                             std::uint64_t(std::max(a.lo_v, b.lo_v))};
        if (lowest == key) take(a.id, b.id);
      };
      if (!has_second) {
        for (std::size_t i = 0; i < cell.first.size(); ++i)
          for (std::size_t j = i + 1; j < cell.first.size(); ++j)
            consider(cell.first[i], cell.first[j]);
      } else {
        for (const GridEntry& a : cell.first)
          for (const GridEntry& b : cell.second) consider(a, b);
      }
    }
  }

  // Resets, sizes and fills the grid with both slices (which must be
  // disjoint) and appends every pair sharing a cell, unfiltered.
  template <class BoxOf>
  void build_and_pair(std::span<const std::uint64_t> first,
                      std::optional<std::span<const std::uint64_t>> second, BoxOf&& box_of,
                      std::vector<OrderedPair>& out) {
    reset();
    std::optional<Aabb3> bounds;
    auto unite = [&](std::span<const std::uint64_t> s) {
      for (std::uint64_t id : s)
        if (const Aabb3* b = box_of(id)) grow(bounds, *b);
    };
    unite(first);
    if (second) unite(*second);
    if (!bounds) return;
    size_for(*bounds, first.size() + (second ? second->size() : 0));
    insert_items(first, false, box_of);
    if (second) insert_items(*second, true, box_of);
    pair_walk([&](std::uint64_t a, std::uint64_t b) { out.push_back(OrderedPair::make(a, b)); });
    record_grid_pairs(out.size());
  }

  // A filled cell, or nullptr.
  const GridCell* find(CellKey key) const;

  std::size_t filled_cell_count() const { return used_; }
  std::span<const CellKey> filled_cells() const { return {keys_.data(), used_}; }

  static void record_grid_pairs(std::size_t n);

 private:
  static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;
  struct Slot {
    CellKey key;
    std::uint32_t cell = kEmptySlot;
  };
  std::size_t slot_of(CellKey key) const;
  std::uint32_t find_or_create(CellKey key);
  void grow_table();

  std::vector<Slot> slots_;      // power-of-two capacity, at most half full
  std::vector<GridCell> cells_;  // cells_[0 .. used_) are in use
  std::vector<CellKey> keys_;    // key of each cell in use, in fill order
  std::size_t used_ = 0;
};

}  // namespace kavelune_broadphase
