#include "kavelune-core/pipeline/forward.h"

#include "kavelune-core/data/kinematics.h"

namespace kavelune_core::pipeline {

using namespace data;

void ForwardKinematic::run(RunContext& ctx) const {
  auto [scene, links, dofs, transforms] =
      AnySet::query_with_model<const model::LowPhyScene, LinkKinematics, const DofKinematics,
                               GlobalTransforms>(ctx.model, ctx.data);
  forward_kinematics_chain(scene, links, transforms, dofs);
}

void ComputeDofWorldAxes::run(RunContext& ctx) const {
  const auto& scene = ctx.model.get_data<model::LowPhyScene>();
  ctx.data.get_or_insert_with<DofWorldAxes>([] { return DofWorldAxes{}; });
  auto [transforms, axes] = ctx.data.query<const GlobalTransforms, DofWorldAxes>();
  compute_dof_world_axes(scene, transforms.items, axes);
}

}  // namespace kavelune_core::pipeline
