#pragma once
// `DisjointIndices`: distinct non-negative indices in first-insertion order,
// the way a script selects worlds that are not next to each other.

#include <cstddef>
#include <span>
#include <unordered_set>
#include <vector>

#include "kavelune-python/layer/classes.h"

namespace kavelune_python {

class DisjointIndices {
 public:
  // False when `index` is already a member (it keeps its first position).
  bool insert(std::size_t index) {
    if (!seen_.insert(index).second) return false;
    order_.push_back(index);
    return true;
  }
  void reserve(std::size_t n) {
    order_.reserve(n);
    seen_.reserve(n);
  }
  std::size_t size() const { return order_.size(); }
  std::span<const std::size_t> indices() const { return order_; }

 private:
  std::vector<std::size_t> order_;
  std::unordered_set<std::size_t> seen_;
};

const ClassDecl& disjoint_indices_class();

}  // namespace kavelune_python
