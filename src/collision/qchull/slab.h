#pragma once
// A growable array of slots addressed by generational 64-bit keys: the slot
// index in the low 32 bits, the slot's generation in the high 32 bits.
//
// Removing an element bumps its slot's generation, so every copy of the old key
// stops resolving, even after the slot is reused. Vacant slots form a chain
// (most recently freed first) that insert takes from before appending.
// Used by the half-edge mesh of the hull builder and by the shape storages.

#include <cstdint>
#include <utility>
#include <vector>

#include "kavel-utils/fatal.h"

namespace qchull {

template <class T>
class Slab {
 public:
  static constexpr std::uint32_t kNoSlot = 0xffffffffu;

  Slab() = default;
  explicit Slab(std::size_t capacity) { slots_.reserve(capacity); }

  static constexpr std::uint32_t index_of(std::uint64_t key) {
    return static_cast<std::uint32_t>(key & 0xffffffffu);
  }
  static constexpr std::uint32_t generation_of(std::uint64_t key) {
    return static_cast<std::uint32_t>(key >> 32);
  }
  static constexpr std::uint64_t make_key(std::uint32_t index, std::uint32_t generation) {
    return static_cast<std::uint64_t>(index) | (static_cast<std::uint64_t>(generation) << 32);
  }

  std::uint64_t insert(T value) {
    if (free_head_ != kNoSlot) {
      const std::uint32_t index = free_head_;
      Slot& s = slots_[index];
      if (s.occupied) kavel_utils::fatal("internal error: entered unreachable code");
      free_head_ = s.next_free;
      s.value = std::move(value);
      s.occupied = true;
      ++count_;
      return make_key(index, s.generation);
    }
    if (slots_.size() >= kNoSlot) kavel_utils::fatal("index out of range");
    const auto index = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(Slot{std::move(value), 1, kNoSlot, true});
    ++count_;
    return make_key(index, 1);
  }

  T* get(std::uint64_t key) {
    const std::uint32_t index = index_of(key);
    if (index >= slots_.size()) return nullptr;
    Slot& s = slots_[index];
    return (s.occupied && s.generation == generation_of(key)) ? &s.value : nullptr;
  }
  const T* get(std::uint64_t key) const { return const_cast<Slab*>(this)->get(key); }
  bool contains(std::uint64_t key) const { return get(key) != nullptr; }

  // Hands the element back; a key that does not resolve changes nothing.
  bool remove(std::uint64_t key, T* out = nullptr) {
    T* v = get(key);
    if (v == nullptr) return false;
    const std::uint32_t index = index_of(key);
    Slot& s = slots_[index];
    if (out != nullptr) *out = std::move(s.value);
    s.value = T{};
    s.occupied = false;
    ++s.generation;
    s.next_free = free_head_;
    free_head_ = index;
    --count_;
    return true;
  }

  std::size_t len() const { return count_; }
  std::size_t slot_count() const { return slots_.size(); }
  bool occupied_at(std::size_t index) const { return slots_[index].occupied; }
  std::uint64_t key_at(std::size_t index) const {
    return make_key(static_cast<std::uint32_t>(index), slots_[index].generation);
  }
  T& at_slot(std::size_t index) { return slots_[index].value; }
  const T& at_slot(std::size_t index) const { return slots_[index].value; }

  void clear() {
    slots_.clear();
    count_ = 0;
    free_head_ = kNoSlot;
  }

  // Visits the occupied slots in ascending slot index, each with its key.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].occupied) f(key_at(i), slots_[i].value);
    }
  }

 private:
  struct Slot {
    T value{};
    std::uint32_t generation = 1;
    std::uint32_t next_free = kNoSlot;
    bool occupied = false;
  };
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  std::uint32_t free_head_ = kNoSlot;
};

}  // namespace qchull
