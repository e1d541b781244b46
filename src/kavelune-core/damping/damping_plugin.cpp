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
