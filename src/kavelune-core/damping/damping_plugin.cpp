#include "kavelune-core/damping/damping_plugin.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_core {

using kavel_utils::check_index;

std::pair<bool, uint64_t> push_damping_force(DampingPushContext& ctx, const DampingJacobian& row,
                                             Real damping) {
  if (row.tag != 1) return {false, 0};
  const model::LowPhyScene& scene = ctx.scene;
  check_index(row.dof, scene.dof_to_link.size(), "dof to link");
  uint64_t link = scene.dof_to_link[row.dof];
  check_index(link, scene.link_to_articulation.size(), "link to articulation");
  uint64_t group = ctx.hierarchy.member_of(scene.link_to_articulation[link]).mass_group;
  if (!(std::fabs(row.coefficient) > Real(1e-4))) return {false, 0};
  ImplicitDampingForces& f = ctx.forces;
  uint64_t index = f.dampings.size();
  f.col_indices.push_back(row.dof);
  f.values.push_back(row.coefficient);
  f.row_offsets.push_back(f.values.size());
  f.dampings.push_back(damping);
  ctx.lists.push(group, index);
  return {true, index};
}

bool push_damping_entries(DampingPushContext& ctx, std::span<const JacobianEntry> entries,
                          Real scale, Real c) {
  if (entries.empty()) return false;
  const model::LowPhyScene& scene = ctx.scene;
  check_index(entries[0].dof, scene.dof_to_link.size(), "dof to link");
  const uint64_t link = scene.dof_to_link[entries[0].dof];
  check_index(link, scene.link_to_articulation.size(), "link to articulation");
  const uint64_t group = ctx.hierarchy.member_of(scene.link_to_articulation[link]).mass_group;
  ImplicitDampingForces& f = ctx.forces;
  const std::size_t before = f.values.size();
  for (const JacobianEntry& e : entries) {
    const Real v = e.value * scale;
    if (!(std::fabs(v) > kJacobianEpsilon)) continue;
    check_index(e.dof, f.n_cols, "damping dof");
    f.col_indices.push_back(e.dof);
    f.values.push_back(v);
  }
  if (f.values.size() == before) return false;
  const uint64_t row = f.dampings.size();
  f.row_offsets.push_back(f.values.size());
  f.dampings.push_back(c);
  ctx.lists.push(group, row);
  return true;
}

void joint_damping_compute(DampingPushContext& ctx) {
  const model::LowPhyScene& scene = ctx.scene;
  for (std::size_t i = 0; i < scene.joint_force_dampings.size(); ++i) {
    check_index(i, scene.joints.size(), "joint of damping");
    Real x = scene.joint_force_dampings[i];
    if (!(x > 0)) continue;
    const model::SceneJoint& j = scene.joints[i];
    for (uint64_t k = 0; k < j.dof_count(); ++k) {
      push_damping_force(ctx, DampingJacobian::single(j.dof_vel_index + k, 1.0f), x);
    }
  }
}

}  // namespace kavelune_core
