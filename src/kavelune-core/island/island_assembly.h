#pragma once
// Island assembly: lays the step's rows, damping rows, mass-matrix blocks and
// per-dof vectors out in solver order (IslandedSolverData), with one partition
// per island and the global ↔ island row maps. Plain inputs, so the stage that
// runs it only gathers views of its components.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kavelune-core/constraint/constraint_data.h"
#include "kavelune-core/damping/implicit_damping.h"
#include "kavelune-core/island/hierarchy.h"

namespace kavelune_core {

// Per scene articulation: its dofs, where its m×m inertia block starts in the
// packed joint-space inertia storage, and its dofs' articulation-local tree
// parents (kNone for a root dof).
struct ArticulationAssemblyInfo {
  uint64_t dof_start = 0;
  uint64_t num_dofs = 0;
  uint64_t mass_matrix_offset = 0;
  std::span<const uint64_t> dof_parents;
};

struct IslandAssemblyInput {
  const ConstraintIslandHierarchy* hierarchy = nullptr;
  std::span<const ArticulationAssemblyInfo> articulations;
  std::span<const uint64_t> dof_articulation;  // per dof: its articulation
  // Per dof in scene order.
  std::span<const Real> v;
  std::span<const Real> acceleration;
  std::span<const Real> applied_force;
  std::span<const Real> applied_acceleration;
  std::span<const Real> bias_force;
  std::span<const Real> relative_dof_damping;
  // Packed joint-space inertia blocks.
  std::span<const Real> mass_matrix;
  const ImplicitDampingForces* damping = nullptr;
  const MassGroupToDampingForces* damping_lists = nullptr;
};

// Scratch of the row assignment: one (island, index inside the island) pair
// per row. The caller lends them (from its thread's pool).
using RowAssignment = std::vector<std::pair<uint64_t, uint64_t>>;

void assemble_islands(ConstraintData& data, const IslandAssemblyInput& in, RowAssignment& uni_pairs,
                      RowAssignment& eq_pairs);

}  // namespace kavelune_core
