#pragma once
// Candidate pairs are the core's OrderedPair (two indices, smaller first);
// this adds what the broad phase needs to keep them in hash sets and sorted
// lists.

#include <cstddef>
#include <cstdint>

#include "kavelune-core/model/scene.h"

namespace kavelune_broadphase {

using OrderedPair = kavelune_core::model::OrderedPair;

// splitmix64 finaliser over two words: cheap and well spread for the small
// dense indices that pairs and grid cells hold.
inline std::uint64_t mix_pair(std::uint64_t a, std::uint64_t b) {
  std::uint64_t x = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

struct OrderedPairHash {
  std::size_t operator()(const OrderedPair& p) const noexcept {
    return static_cast<std::size_t>(mix_pair(p.first, p.second));
  }
};

struct OrderedPairLess {
  bool operator()(const OrderedPair& a, const OrderedPair& b) const noexcept {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  }
};

}  // namespace kavelune_broadphase
