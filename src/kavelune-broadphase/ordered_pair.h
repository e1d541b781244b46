#pragma once
// A candidate pair of indices (colliders, or hierarchy nodes), stored smaller
// index first so that (a, b) and (b, a) are one value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"

namespace kavelune_broadphase {

struct OrderedPair {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;

  // Both indices must differ: a thing never pairs with itself.
  static OrderedPair make(std::uint64_t a, std::uint64_t b) {
    if (a == b) kavel_utils::fatal("OrderedPair cannot have the same indices");
    return a < b ? OrderedPair{a, b} : OrderedPair{b, a};
  }

  friend bool operator==(const OrderedPair&, const OrderedPair&) = default;
  friend auto operator<=>(const OrderedPair&, const OrderedPair&) = default;
};

inline void kavel_debug(std::string& out, const OrderedPair& p) {
  kavel_utils::DebugTuple(out, "OrderedPair").field(p.lo).field(p.hi).finish();
}

struct OrderedPairHash {
  std::size_t operator()(const OrderedPair& p) const noexcept {
    // splitmix64 finaliser over both halves: cheap and well spread for the
    // small dense indices that pairs hold.
    std::uint64_t x = p.lo * 0x9E3779B97F4A7C15ull ^ (p.hi + 0x632BE59BD9B4E019ull);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<std::size_t>(x);
  }
};

}  // namespace kavelune_broadphase
