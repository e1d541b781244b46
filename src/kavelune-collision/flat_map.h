#pragma once
// A small open-addressing hash map for the per-step contact tables (pair
// map, warm starts, per-collider list heads). std::unordered_map frees its
// nodes on clear, so refilling it every step would allocate; this map keeps
// its slot array, so a warm step that stays within the capacity it has
// reached allocates nothing.
//
// Linear probing over a power-of-two slot array, at most half full; no
// erase (the tables are only ever cleared and refilled). Iteration visits
// the slots in array order.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kavelune_collision {

template <class K, class V, class Hash>
class FlatMap {
 public:
  struct Slot {
    K key{};
    V value{};
    bool used = false;
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void clear() {
    if (size_ == 0) return;
    for (Slot& s : slots_) s.used = false;
    size_ = 0;
  }

  // Inserts or replaces; returns the stored value.
  V& insert_or_assign(const K& key, const V& value) {
    auto [slot, fresh] = locate(key);
    slot->value = value;
    return slot->value;
  }
  // The value under key, inserting `value` first when absent.
  std::pair<V*, bool> try_emplace(const K& key, const V& value) {
    auto [slot, fresh] = locate(key);
    if (fresh) slot->value = value;
    return {&slot->value, fresh};
  }

  const V* find(const K& key) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash{}(key)&mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  V* find(const K& key) { return const_cast<V*>(std::as_const(*this).find(key)); }
  bool contains(const K& key) const { return find(key) != nullptr; }

  template <class F>
  void for_each(F&& f) const {
    for (const Slot& s : slots_) {
      if (s.used) f(s.key, s.value);
    }
  }

  friend bool operator==(const FlatMap& a, const FlatMap& b) {
    if (a.size_ != b.size_) return false;
    bool same = true;
    a.for_each([&](const K& k, const V& v) {
      const V* o = b.find(k);
      if (o == nullptr || !(*o == v)) same = false;
    });
    return same;
  }

 private:
  std::pair<Slot*, bool> locate(const K& key) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash{}(key)&mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.key = key;
        ++size_;
        return {&s, true};
      }
      if (s.key == key) return {&s, false};
    }
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    size_ = 0;
    for (const Slot& s : old) {
      if (s.used) locate(s.key).first->value = s.value;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace kavelune_collision
