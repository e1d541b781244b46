#pragma once
// The per-pass result store of the batch set: one slot per filed pair.
//
// A convex pair's manifold goes straight to the sink. A concave pair (a convex
// shape against the triangles of a height field) is split into sub-pairs; the
// store collects their contacts and, once the last sub-pair has reported,
// reduces them to at most four contacts and delivers one ConcaveManifold.
//
// Handles are generational: slot index in the low 32 bits, generation in the
// high 32 bits. clear() frees every slot (advancing generations), so handles
// of one pass are invalid after the next clear. Storage is kept across passes.

#include <cstdint>
#include <span>
#include <vector>

#include "collision/phys-collision/manifold.h"

namespace phys_collision {

using PairHandle = std::uint64_t;
inline constexpr PairHandle kNoPair = 0x1ffffffffull;

// A growable table of generation-checked slots. Freed slots are reused from
// the head of a chain of vacant slots; clear() rebuilds the chain in index
// order.
template <class T>
class SlotTable {
 public:
  explicit SlotTable(std::size_t reserve = 0) { slots_.reserve(reserve); }

  std::uint64_t insert(T value);
  // Takes a slot like insert but leaves the value a vacant slot held (a
  // default value in a new slot), so its storage can be reused.
  std::uint64_t insert_recycled();
  T* get(std::uint64_t key);
  const T* get(std::uint64_t key) const { return const_cast<SlotTable*>(this)->get(key); }
  // Frees every occupied slot; element storage (and its capacity) is kept.
  void clear();
  std::size_t len() const { return occupied_; }

 private:
  struct Slot {
    T value{};
    std::uint32_t generation = 1;
    std::uint32_t next_free = 0;
    bool occupied = false;
  };
  std::vector<Slot> slots_;
  std::size_t occupied_ = 0;
  std::uint32_t free_head_ = 0;  // == slots_.size() when the chain is empty
};

struct PairSlot {
  std::uint64_t user_value = 0;
  std::uint64_t accumulator = kNoPair;
  std::uint8_t state = 0;  // 0 = convex pair, 1 = concave pair
};

struct ConcaveAccumulator {
  std::uint64_t expected = 0;
  std::uint64_t received = 0;
  std::vector<ConcaveContact> candidates;
};

class PairResults {
 public:
  PairResults();

  // A convex pair: its manifold is delivered as it comes.
  PairHandle insert_convex_pair(std::uint64_t user_value);
  // A concave pair that will receive `expected` sub-pair manifolds.
  PairHandle insert_concave_pair(std::uint64_t user_value, std::uint64_t expected);
  void set_expected(PairHandle handle, std::uint64_t expected);
  // The caller's value of a pair; a stale handle is a broken invariant.
  std::uint64_t user_value(PairHandle handle) const;

  // Delivers one convex manifold (a whole convex pair, or one sub-pair of a
  // concave pair). A stale handle is a broken invariant.
  void add_convex(PairHandle handle, const ContactManifold& manifold, ManifoldSink& sink);

  void clear();

 private:
  SlotTable<PairSlot> slots_;
  SlotTable<ConcaveAccumulator> accumulators_;
  std::vector<std::pair<std::uint32_t, float>> open_;  // scratch of the reduction
};

// Reduces the contacts of a concave pair to at most four: the deepest first
// (with a slight preference along a fixed direction), then greedily the
// contacts farthest, in position and normal, from those already chosen.
// `open` is scratch storage.
ConcaveManifold reduce_concave_contacts(std::span<const ConcaveContact> candidates,
                                        std::vector<std::pair<std::uint32_t, float>>& open);

}  // namespace phys_collision
