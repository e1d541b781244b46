#pragma once
// Versioned slab: a growable array of slots, each vacant or holding a value
// together with a 32-bit generation. Keys are 64 bits (slot index low, slot
// generation high), so a key handed out before its slot was vacated no longer
// resolves: stale handles are detected on every use instead of aliasing a new
// value. Single-threaded; copying a slab copies every slot.

#include <cstdint>
#include <limits>
#include <optional>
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
 public:
  // Stores the value in a free slot (which keeps its stored generation) or in
  // a new slot of generation 1.
  Key insert(T value) {
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() > std::numeric_limits<std::uint32_t>::max()) {
        kavel_utils::fatal("index out of range");
      }
      index = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back(Slot{1, std::nullopt});
    }
    Slot& slot = slots_[index];
    slot.value.emplace(std::move(value));
    ++len_;
    return Key::from_parts(index, slot.generation);
  }

  const T* get(Key key) const {
    if (key.index() >= slots_.size()) return nullptr;
    const Slot& slot = slots_[key.index()];
    if (!slot.value || slot.generation != key.generation()) return nullptr;
    return &*slot.value;
  }
  T* get_mut(Key key) { return const_cast<T*>(std::as_const(*this).get(key)); }

  // Vacates the slot and advances its generation so that the key goes stale.
  std::optional<T> remove(Key key) {
    T* value = get_mut(key);
    if (value == nullptr) return std::nullopt;
    Slot& slot = slots_[key.index()];
    std::optional<T> out(std::move(*slot.value));
    slot.value.reset();
    slot.generation =
        slot.generation == std::numeric_limits<std::uint32_t>::max() ? 1 : slot.generation + 1;
    free_.push_back(key.index());
    --len_;
    return out;
  }

  std::size_t len() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::size_t slot_count() const { return slots_.size(); }

  // Visits the live values in slot order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].value) {
        f(Key::from_parts(static_cast<std::uint32_t>(i), slots_[i].generation), *slots_[i].value);
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t generation;
    std::optional<T> value;
  };
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::size_t len_ = 0;
};

}  // namespace vslab
