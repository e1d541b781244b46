#include "kavelune-core/island/union_find.h"

#include <algorithm>

#include "kavel-utils/fatal.h"

namespace kavelune_core {

void UnionFind::reset(std::size_t n) {
  if (parent.size() < n) {
    std::size_t grown = std::max(n, parent.size() * 2);
    parent.resize(grown, 0);
  }
  if (rank.size() < n) {
    std::size_t grown = std::max(n, rank.size() * 2);
    rank.resize(grown, 1);
  }
  for (std::size_t i = 0; i < n; ++i) {
    parent[i] = static_cast<uint32_t>(i);
    rank[i] = 1;
  }
}

uint32_t UnionFind::find(uint64_t element) {
  kavel_utils::check_index(element, parent.size(), "union-find element");
  uint32_t root = static_cast<uint32_t>(element);
  while (parent[root] != root) root = parent[root];
  uint32_t cur = static_cast<uint32_t>(element);
  while (parent[cur] != root) {
    uint32_t next = parent[cur];
    parent[cur] = root;
    cur = next;
  }
  return root;
}

void UnionFind::unite(uint64_t a, uint64_t b) {
  uint32_t ra = find(a);
  uint32_t rb = find(b);
  if (ra == rb) return;
  if (rank[ra] < rank[rb]) {
    parent[ra] = rb;
  } else {
    parent[rb] = ra;
    if (rank[ra] == rank[rb]) ++rank[ra];
  }
}

void HierarchicalUnionFind::reset(std::size_t n) {
  islands.reset(n);
  mass_groups.reset(n);
  count = n;
}

}  // namespace kavelune_core
