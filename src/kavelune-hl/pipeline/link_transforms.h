#pragma once
// World transforms of every apparent link from a dof-position array, without
// a world: the core's forward kinematics over the low-level scene, then each
// apparent link placed on its carrier. Both lists come from the thread's
// WorkspacePool, so calls allocate nothing once the pool is warm.

#include <span>
#include <vector>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/anyset.h"
#include "kavelune-hl/model/pose.h"

namespace kavelune_hl {

// One transform per apparent link. A mocap link, which has no transform in
// a dof-position array, gets its authored (initial) world pose.
kavel_utils::Pooled<std::vector<RigidTransform>> apparent_link_transforms(
    const kavelune_core::AnySet& model, std::span<const Real> dof_pos,
    kavel_utils::WorkspacePool& pool);

void compose_apparent_link_transforms(const kavelune_core::AnySet& model,
                                      std::span<const kavelune_core::SpatialTransform> low,
                                      std::vector<RigidTransform>& out);

}  // namespace kavelune_hl
