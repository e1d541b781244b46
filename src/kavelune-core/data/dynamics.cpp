#include "kavelune-core/data/dynamics.h"

#include "kavel-utils/fatal.h"

namespace kavelune_core::data {

DynamicsData DynamicsData::make(std::size_t links, std::size_t dofs) {
  DynamicsData d;
  d.link_forces.assign(links, Vec6::Zero());
  d.dof_forces.assign(dofs, Real(0));
  d.dof_accelerations.assign(dofs, Real(0));
  return d;
}

void DynamicsData::add_link_force(std::size_t link, const Vec6& force) {
  kavel_utils::check_index(link, link_forces.size(), "link force");
  link_forces[link] += force;
  changed = true;
}

}  // namespace kavelune_core::data
