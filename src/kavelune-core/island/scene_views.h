#pragma once
// What the island code reads of the low-level scene, gathered into the plain
// views it works on. The vectors are caller-owned scratch (pooled by the
// stages) and keep their capacity.

#include <cstdint>
#include <vector>

#include "kavelune-core/island/hierarchy.h"
#include "kavelune-core/island/island_assembly.h"
#include "kavelune-core/island/union_find.h"

namespace kavelune_core {

namespace model {
struct LowPhyScene;
}

void articulation_dof_infos(const model::LowPhyScene& scene, std::vector<ArticulationDofInfo>& out);
void articulation_assembly_infos(const model::LowPhyScene& scene,
                                 std::vector<ArticulationAssemblyInfo>& out);
// Per dof: its articulation (through dof_to_link and link_to_articulation).
void dof_articulations(const model::LowPhyScene& scene, std::vector<uint64_t>& out);

// One triple per articulation from the joined union-find, sorted, then the
// hierarchy built from them.
void build_island_hierarchy(HierarchicalUnionFind& union_find, const model::LowPhyScene& scene,
                            std::vector<ArticulationTriple>& triples,
                            std::vector<ArticulationDofInfo>& infos,
                            ConstraintIslandHierarchy& hierarchy);

}  // namespace kavelune_core
