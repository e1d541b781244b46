#pragma once
// Copy-back of an islanded solve into a world's per-dof arrays: the solved
// velocities and accelerations are in island order (islands, then member
// articulations); each member articulation's run goes back to its own dofs.
// Dofs of articulations in no island keep their values.

#include <span>

#include "kavel-utils/real.h"

namespace kavelune_core {
struct ConstraintIslandHierarchy;
}
namespace kavelune_core::model {
struct LowPhyScene;
}

namespace kavelune_core::solver {

using kavel_utils::Real;

void copy_back_island_dofs(const ConstraintIslandHierarchy& hierarchy,
                           const model::LowPhyScene& scene, std::span<const Real> island_v,
                           std::span<const Real> island_acc, std::span<Real> dof_v,
                           std::span<Real> dof_acc);

}  // namespace kavelune_core::solver
