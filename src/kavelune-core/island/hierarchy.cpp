#include "kavelune-core/island/hierarchy.h"

#include <algorithm>

#include "kavel-utils/fatal.h"

namespace kavelune_core {

void sort_triples(std::vector<ArticulationTriple>& triples) {
  if (triples.size() < 2) return;
  if (triples.size() <= 20) {
    for (std::size_t i = 1; i < triples.size(); ++i) {
      ArticulationTriple t = triples[i];
      std::size_t j = i;
      while (j > 0 && t < triples[j - 1]) {
        triples[j] = triples[j - 1];
        --j;
      }
      triples[j] = t;
    }
    return;
  }
  std::stable_sort(triples.begin(), triples.end());
}

namespace {

struct Walker {
  ConstraintIslandHierarchy& h;
  std::span<const ArticulationDofInfo> arts;

  uint64_t u = 0;  // dofs of the open group
  uint64_t v = 0;  // dofs of the closed groups of the open island
  uint64_t group_h_offset = 0;
  uint64_t island_block = 0;
  uint64_t island_h_offset = 0;
  uint64_t group_member_offset = 0;
  uint64_t island_member_offset = 0;
  uint64_t island_group_offset = 0;
  bool group_flag = false;
  bool island_flag = false;

  void close_group() {
    h.mass_groups.push_back(MassGroup{
        .member_offset = group_member_offset,
        .num_members = h.members.size() - group_member_offset,
        .num_dofs = u,
        .h_offset = group_h_offset,
        .has_acc_damping = group_flag,
    });
    island_block += u * u;
    group_h_offset = island_block;
    v += u;
    u = 0;
    group_member_offset = h.members.size();
    group_flag = false;
  }

  void close_island() {
    ConstraintIsland island{
        .num_dofs = v + u,
        .h_offset = island_h_offset,
        .h_size = island_block,
        .member_offset = island_member_offset,
        .num_articulation = h.members.size() - island_member_offset,
        .massgroup_offset = island_group_offset,
        .num_massgroups = h.mass_groups.size() - island_group_offset,
        .has_acc_damping = island_flag,
    };
    if (island.num_articulation == 0) {
      kavel_utils::fatal("assertion failed: island.num_articulation > 0");
    }
    h.islands.push_back(island);
    island_h_offset += island_block;
    u = v = 0;
    island_block = 0;
    group_h_offset = 0;
    island_member_offset = h.members.size();
    island_group_offset = h.mass_groups.size();
    island_flag = false;
  }
};

}  // namespace

void ConstraintIslandHierarchy::build(std::span<const ArticulationDofInfo> articulations,
                                      uint64_t num_dof_vel,
                                      std::span<const ArticulationTriple> triples) {
  articulation_slot.clear();
  islands.clear();
  mass_groups.clear();
  members.clear();
  dof_island_index.clear();
  if (triples.empty()) {
    h_size_total = 0;
    return;
  }
  articulation_slot.resize(articulations.size(), kNone);

  Walker w{*this, articulations};
  uint32_t cur_island = triples[0].island;
  uint32_t cur_group = triples[0].mass_group;
  for (const ArticulationTriple& t : triples) {
    if (t.island != cur_island) {
      w.close_group();
      w.close_island();
      cur_island = t.island;
      cur_group = t.mass_group;
    } else if (t.mass_group != cur_group) {
      w.close_group();
      cur_group = t.mass_group;
    }
    kavel_utils::check_index(t.articulation, articulations.size(), "articulation of triple");
    const ArticulationDofInfo& art = articulations[t.articulation];
    articulation_slot[t.articulation] = members.size();
    members.push_back(IslandMember{
        .articulation = t.articulation,
        .island_dof_offset = w.v + w.u,
        .group_dof_offset = w.u,
        .island = islands.size(),
        .mass_group = mass_groups.size(),
    });
    w.u += art.num_dofs;
    w.group_flag = w.group_flag || art.has_acc_damping;
    w.island_flag = w.island_flag || art.has_acc_damping;
  }
  w.close_group();
  w.close_island();

  dof_island_index.resize(num_dof_vel, kNone);
  for (const IslandMember& m : members) {
    const ArticulationDofInfo& art = articulations[m.articulation];
    for (uint64_t i = 0; i < art.num_dofs; ++i) {
      kavel_utils::check_index(art.dof_start + i, num_dof_vel, "articulation dof");
      dof_island_index[art.dof_start + i] = m.island_dof_offset + i;
    }
  }
  h_size_total = 0;
  for (const ConstraintIsland& island : islands) h_size_total += island.h_size;
}

const IslandMember& ConstraintIslandHierarchy::member_of(uint64_t articulation) const {
  kavel_utils::check_index(articulation, articulation_slot.size(), "articulation slot");
  uint64_t slot = articulation_slot[articulation];
  kavel_utils::check_index(slot, members.size(), "island member");
  return members[slot];
}

}  // namespace kavelune_core
