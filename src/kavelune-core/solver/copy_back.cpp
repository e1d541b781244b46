#include "kavelune-core/solver/copy_back.h"

#include <algorithm>

#include "kavel-utils/fatal.h"
#include "kavelune-core/island/hierarchy.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_core::solver {

void copy_back_island_dofs(const ConstraintIslandHierarchy& hierarchy,
                           const model::LowPhyScene& scene, std::span<const Real> island_v,
                           std::span<const Real> island_acc, std::span<Real> dof_v,
                           std::span<Real> dof_acc) {
  std::size_t r = 0;
  for (const ConstraintIsland& island : hierarchy.islands) {
    for (std::size_t m = 0; m < island.num_articulation; ++m) {
      kavel_utils::check_index(island.member_offset + m, hierarchy.members.size(), "island member");
      const auto art = hierarchy.members[island.member_offset + m].articulation;
      kavel_utils::check_index(art, scene.articulations.size(), "island member articulation");
      const model::Articulation& a = scene.articulations[art];
      const std::size_t n = a.ndof, s = a.dof_start;
      if (r + n > island_v.size() || r + n > island_acc.size() || s + n > dof_v.size() ||
          s + n > dof_acc.size()) {
        kavel_utils::fatal("copy-back range [{}, {}) -> [{}, {}) outside the dof arrays", r, r + n,
                           s, s + n);
      }
      std::copy_n(island_v.begin() + r, n, dof_v.begin() + s);
      std::copy_n(island_acc.begin() + r, n, dof_acc.begin() + s);
      r += n;
    }
  }
}

}  // namespace kavelune_core::solver
