#pragma once
// Versioned slab: a growable array of slots, each vacant or holding a value,
// every slot carrying a 32-bit generation. Keys are 64 bits (slot index low,
// slot generation high), so a key handed out before its slot was vacated no
// longer resolves: stale handles are detected on every use instead of aliasing
// a new value. The one slab of the system: stage-graph nodes, shape storages,
// and the faces and half-edges of the hull builder live in it.
//
// Invariants:
// - Removing a value advances its slot's generation, so every copy of the old
//   key stops resolving, also after the slot is reused. `clear` does the same
//   for every live value. A slot whose generation is exhausted is retired
//   (never reused) rather than wrapped, so no key ever resolves twice.
// - Generations 0 and 0xffffffff are never issued and index 0xffffffff never
//   exists, so neither the all-ones key nor a zero-generation key resolves.
// - Vacant slots form an intrusive chain, most recently freed first, which
//   `insert` takes from before appending: no side list, and a reused slot is
//   likely still in cache (the hull builder frees and refills slots every
//   iteration).
//
// Not synchronised: any number of threads may read a slab nobody modifies
// (the shape storages after model compilation); changes need exclusive use.
// Copying a slab copies every slot (vacant slots with their chain link, live
// values deep-copied), the live count and the chain head.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "kavel-utils/fatal.h"

namespace vslab {

struct Key {
  std::uint64_t value = 0;

  static constexpr Key from_parts(std::uint32_t index, std::uint32_t generation) {
    return Key{(std::uint64_t{generation} << 32) | index};
  }
  constexpr std::uint32_t index() const { return static_cast<std::uint32_t>(value); }
  constexpr std::uint32_t generation() const { return static_cast<std::uint32_t>(value >> 32); }
  friend constexpr bool operator==(Key, Key) = default;
};

template <class T>
class Slab {
  static constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();
  // The generation of a retired slot; never issued in a key.
  static constexpr std::uint32_t kRetired = std::numeric_limits<std::uint32_t>::max();

 public:
  Slab() = default;
  // Room for `capacity` values before the slot array reallocates.
  explicit Slab(std::size_t capacity) { slots_.reserve(capacity); }

  // Stores the value in the vacant slot at the head of the chain (which keeps
  // its stored generation) or in a new slot of generation 1.
  Key insert(T value) {
    if (free_head_ != kNoSlot) {
      const std::uint32_t index = free_head_;
      Slot& s = slots_[index];
      if (s.occupied) kavel_utils::fatal("internal error: entered unreachable code");
      free_head_ = s.next_free;
      s.fill(std::move(value));
      ++len_;
      return Key::from_parts(index, s.generation);
    }
    // kNoSlot marks the chain's end, so it is never a slot index.
    if (slots_.size() >= kNoSlot) kavel_utils::fatal("index out of range");
    const auto index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back().fill(std::move(value));
    ++len_;
    return Key::from_parts(index, 1);
  }

  // The value only while the key's slot exists, is occupied and carries the
  // key's generation; nullptr otherwise.
  T* get(Key key) {
    if (key.index() >= slots_.size()) return nullptr;
    Slot& s = slots_[key.index()];
    return (s.occupied && s.generation == key.generation()) ? &s.value : nullptr;
  }
  const T* get(Key key) const { return const_cast<Slab*>(this)->get(key); }
  T* get_mut(Key key) { return get(key); }
  bool contains(Key key) const { return get(key) != nullptr; }

  // Vacates the slot, advances its generation and hands the value back; a key
  // that does not resolve changes nothing.
  std::optional<T> remove(Key key) {
    T* v = get(key);
    if (v == nullptr) return std::nullopt;
    std::optional<T> out(std::move(*v));
    vacate(key.index());
    --len_;
    return out;
  }

  // Removes every value (each key goes stale) and keeps the slots and their
  // capacity; later inserts reuse the slots in ascending index order.
  void clear() {
    free_head_ = kNoSlot;
    for (std::size_t i = slots_.size(); i-- > 0;) {
      if (slots_[i].occupied) {
        vacate(static_cast<std::uint32_t>(i));
      } else if (slots_[i].generation != kRetired) {
        relink(static_cast<std::uint32_t>(i));
      }
    }
    len_ = 0;
  }

  std::size_t len() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::size_t slot_count() const { return slots_.size(); }

  // Slot-order access for scans that keep per-slot side tables: the value in
  // slot `index`, or nullptr when the slot is vacant or does not exist.
  T* at_slot(std::size_t index) {
    if (index >= slots_.size() || !slots_[index].occupied) return nullptr;
    return &slots_[index].value;
  }
  const T* at_slot(std::size_t index) const { return const_cast<Slab*>(this)->at_slot(index); }
  // The key of the value in slot `index` (a checked index).
  Key key_at(std::size_t index) const {
    kavel_utils::check_index(index, slots_.size(), "slab slot");
    return Key::from_parts(static_cast<std::uint32_t>(index), slots_[index].generation);
  }

  // Visits the live values in ascending slot index, each with its key.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].occupied) f(key_at_unchecked(i), std::as_const(slots_[i].value));
    }
  }
  template <class F>
  void for_each_mut(F&& f) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].occupied) f(key_at_unchecked(i), slots_[i].value);
    }
  }

 private:
  // Header first, and a slot never straddles a cache line when it fits in
  // one (larger slots start on one): resolving a key then touches the same
  // line as the start of the value. The hull builder's half-edges fill a line.
  struct Header {
    std::uint32_t generation;
    std::uint32_t next_free;
    bool occupied;
  };
  static constexpr std::size_t kSlotAlign =
      std::max(alignof(T), std::min<std::size_t>(64, std::bit_ceil(sizeof(Header) + sizeof(T))));

  struct alignas(kSlotAlign) Slot {
    std::uint32_t generation = 1;
    std::uint32_t next_free = kNoSlot;
    bool occupied = false;
    union {
      T value;
    };

    Slot() noexcept {}
    // Trivially copyable values keep the slot trivially copyable, so the
    // slot array grows by memcpy.
    Slot(const Slot&) requires std::is_trivially_copy_constructible_v<T>
    = default;
    Slot(const Slot& o) { take(o); }
    Slot(Slot&&) noexcept requires std::is_trivially_move_constructible_v<T>
    = default;
    Slot(Slot&& o) noexcept(std::is_nothrow_move_constructible_v<T>) { take(std::move(o)); }
    Slot& operator=(const Slot&) requires std::is_trivially_copy_assignable_v<T>
    = default;
    Slot& operator=(const Slot& o) {
      if (this != &o) take(o);
      return *this;
    }
    Slot& operator=(Slot&&) noexcept requires std::is_trivially_move_assignable_v<T>
    = default;
    Slot& operator=(Slot&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
      if (this != &o) take(std::move(o));
      return *this;
    }
    ~Slot() requires std::is_trivially_destructible_v<T>
    = default;
    ~Slot() { reset(); }

    template <class U>
    void fill(U&& v) {
      std::construct_at(&value, std::forward<U>(v));
      occupied = true;
    }
    // Becomes a copy of (or takes the value of) another slot.
    template <class S>
    void take(S&& o) {
      reset();
      generation = o.generation;
      next_free = o.next_free;
      if (o.occupied) fill(std::forward<S>(o).value);
    }
    void reset() {
      if (occupied) std::destroy_at(&value);
      occupied = false;
    }
  };

  Key key_at_unchecked(std::size_t index) const {
    return Key::from_parts(static_cast<std::uint32_t>(index), slots_[index].generation);
  }

  // Empties an occupied slot and advances its generation; the slot joins the
  // chain unless its generation is used up.
  void vacate(std::uint32_t index) {
    Slot& s = slots_[index];
    s.reset();
    if (++s.generation == kRetired) {
      s.next_free = kNoSlot;  // no fresh generation left to hand out
      return;
    }
    relink(index);
  }
  void relink(std::uint32_t index) {
    slots_[index].next_free = free_head_;
    free_head_ = index;
  }

  std::vector<Slot> slots_;
  std::size_t len_ = 0;
  std::uint32_t free_head_ = kNoSlot;
};

}  // namespace vslab
