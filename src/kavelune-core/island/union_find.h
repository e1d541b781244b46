#pragma once
// Two-level union-find over articulations. The island level says which
// articulations must be solved together (a constraint row spans them); the
// mass-group level says whose mass matrices are coupled (an implicit damping
// row spans them). A mass-group join is always also an island join, so a mass
// group never straddles two islands.
//
// The arrays are reset, never shrunk, at the start of every step: no coupling
// carries over, and steady steps allocate nothing.

#include <cstdint>
#include <vector>

namespace kavelune_core {

class UnionFind {
 public:
  std::vector<uint32_t> parent;
  std::vector<uint8_t> rank;

  UnionFind() = default;
  explicit UnionFind(std::size_t n) { reset(n); }

  // Sizes the arrays to hold at least n elements (growing to max(n, 2 * length)
  // when short) and makes the first n elements singletons. Entries beyond n
  // keep whatever they held and are not used.
  void reset(std::size_t n);

  // Root of `element`, compressing the whole path onto it.
  uint32_t find(uint64_t element);
  // Union by rank; the root of smaller rank is hung under the other.
  void unite(uint64_t a, uint64_t b);
};

class HierarchicalUnionFind {
 public:
  static constexpr std::size_t kInitialElements = 1024;

  UnionFind islands;
  UnionFind mass_groups;
  uint64_t count = 0;

  HierarchicalUnionFind()
      : islands(kInitialElements), mass_groups(kInitialElements), count(kInitialElements) {}

  void reset(std::size_t n);
  // Contacts and equality constraints: the two share an island only.
  void union_islands(uint64_t a, uint64_t b) { islands.unite(a, b); }
  // Tendon and actuator damping: the two share an island and a mass group.
  void union_mass_groups(uint64_t a, uint64_t b) {
    islands.unite(a, b);
    mass_groups.unite(a, b);
  }
};

}  // namespace kavelune_core
