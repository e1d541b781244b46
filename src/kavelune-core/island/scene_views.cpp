#include "kavelune-core/island/scene_views.h"

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_core {

void articulation_dof_infos(const model::LowPhyScene& scene,
                            std::vector<ArticulationDofInfo>& out) {
  out.clear();
  for (const model::Articulation& a : scene.articulations) {
    out.push_back({a.dof_start, a.ndof, a.has_acc_damping});
  }
}

void articulation_assembly_infos(const model::LowPhyScene& scene,
                                 std::vector<ArticulationAssemblyInfo>& out) {
  out.clear();
  for (const model::Articulation& a : scene.articulations) {
    out.push_back({a.dof_start, a.ndof, a.mass_matrix_offset, a.dof_parents});
  }
}

void dof_articulations(const model::LowPhyScene& scene, std::vector<uint64_t>& out) {
  out.clear();
  for (uint64_t link : scene.dof_to_link) {
    kavel_utils::check_index(link, scene.link_to_articulation.size(), "link to articulation");
    out.push_back(scene.link_to_articulation[link]);
  }
}

void build_island_hierarchy(HierarchicalUnionFind& uf, const model::LowPhyScene& scene,
                            std::vector<ArticulationTriple>& triples,
                            std::vector<ArticulationDofInfo>& infos,
                            ConstraintIslandHierarchy& hierarchy) {
  const std::size_t n = scene.articulations.size();
  triples.clear();
  triples.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    triples.push_back({uf.islands.find(i), uf.mass_groups.find(i), static_cast<uint32_t>(i)});
  }
  sort_triples(triples);
  articulation_dof_infos(scene, infos);
  hierarchy.build(infos, scene.num_dof_vel, triples);
}

}  // namespace kavelune_core
