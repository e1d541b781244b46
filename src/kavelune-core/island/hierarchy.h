#pragma once
// The solver order of one step: islands, their mass groups and the member
// articulations, built from the sorted union-find result. Every later stage of
// the step (implicit damping, constraint assembly, the solve and its
// copy-back) walks islands → mass groups → members → dofs in this order.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kavelune-core/type_paths.h"

namespace kavelune_core {

inline constexpr uint64_t kNone = ~uint64_t{0};

// (island root, mass-group root, articulation). Sorted lexicographically it
// lists islands one after another, inside each its mass groups, inside each
// its articulations by increasing index.
struct ArticulationTriple {
  uint32_t island = 0;
  uint32_t mass_group = 0;
  uint32_t articulation = 0;
  friend auto operator<=>(const ArticulationTriple&, const ArticulationTriple&) = default;
};

// Insertion sort up to 20 triples, a stable merge sort above; the key is the
// whole triple, so the order is total either way.
void sort_triples(std::vector<ArticulationTriple>& triples);

struct ConstraintIsland {
  uint64_t num_dofs = 0;
  uint64_t h_offset = 0;  // start of the island's block storage
  uint64_t h_size = 0;    // Σ over its mass groups of num_dofs²
  uint64_t member_offset = 0;
  uint64_t num_articulation = 0;
  uint64_t massgroup_offset = 0;
  uint64_t num_massgroups = 0;
  bool has_acc_damping = false;
};

struct MassGroup {
  uint64_t member_offset = 0;
  uint64_t num_members = 0;
  uint64_t num_dofs = 0;
  uint64_t h_offset = 0;  // start of its block inside the island's storage
  bool has_acc_damping = false;
};

struct IslandMember {
  uint64_t articulation = 0;
  uint64_t island_dof_offset = 0;
  uint64_t group_dof_offset = 0;
  uint64_t island = 0;
  uint64_t mass_group = 0;
};

// What the build needs of each scene articulation: its first dof, dof count
// and whether any of its dofs has acceleration-mode damping.
struct ArticulationDofInfo {
  uint64_t dof_start = 0;
  uint64_t num_dofs = 0;
  bool has_acc_damping = false;
};

struct ConstraintIslandHierarchy {
  static constexpr std::string_view kTypePath = type_paths::kConstraintIslandHierarchy;

  std::vector<uint64_t> articulation_slot;  // per articulation: index in members, or kNone
  std::vector<ConstraintIsland> islands;
  std::vector<MassGroup> mass_groups;
  std::vector<IslandMember> members;
  std::vector<uint64_t> dof_island_index;  // per dof: position in its island's dof order
  uint64_t h_size_total = 0;

  // Rebuilds every array from the sorted triples; storage is kept.
  void build(std::span<const ArticulationDofInfo> articulations, uint64_t num_dof_vel,
             std::span<const ArticulationTriple> sorted_triples);

  // Island and member of an articulation (fatal when not listed).
  const IslandMember& member_of(uint64_t articulation) const;
};

}  // namespace kavelune_core
