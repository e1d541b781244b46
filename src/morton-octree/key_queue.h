#pragma once
// The work list of octree balancing: first in, first out, with every key in
// it at most once at a time. Pushing a key that is already waiting does
// nothing; popping a key lets it be queued again later.

#include <deque>
#include <optional>
#include <unordered_set>

#include "morton-octree/morton_key.h"

namespace morton_octree {

class KeyQueue {
 public:
  void push(const MortonKey& key) {
    if (queued_.insert(key).second) order_.push_back(key);
  }
  std::optional<MortonKey> pop() {
    if (order_.empty()) return std::nullopt;
    const MortonKey k = order_.front();
    order_.pop_front();
    queued_.erase(k);
    return k;
  }
  bool empty() const { return order_.empty(); }
  std::size_t size() const { return order_.size(); }

 private:
  std::deque<MortonKey> order_;
  std::unordered_set<MortonKey, MortonKeyHash> queued_;
};

}  // namespace morton_octree
