#include "kavelune-core/pipeline/inertia_force.h"

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-core/algorithm/inertia.h"
#include "kavelune-core/data/dynamics.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"

namespace kavelune_core::pipeline {

using namespace model;

void ComputeInertiaMatrixBiasForce::run(RunContext& ctx) const {
  const Options& options = ctx.model.get<Options>();
  Vec3 g = Vec3::Zero();
  if (!options.disable_gravity) {
    const auto* over = ctx.data.try_get<GravityOverride>();
    const auto& src = over ? over->gravity : options.gravity;
    g = Vec3(src[0], src[1], src[2]);
  }
  ctx.data.get_or_insert_with<InertiaMatrixBiasForce>([] { return InertiaMatrixBiasForce{}; });
  auto [scene, inertias, kin, dofs, dyn, armatures, out] =
      AnySet::query_with_model<const LowPhyScene, const LinkInertias, const data::LinkKinematics,
                               const data::DofKinematics, const data::DynamicsData,
                               const JointArmatures, InertiaMatrixBiasForce>(ctx.model, ctx.data);
  auto& pool = kavel_utils::object_pool_slot();

  out.mass_matrix.resize(scene.mass_matrix_size, Real(0));
  algorithm::composite_rigid_body_inertia(scene, inertias.items, kin.local_poses, out.mass_matrix,
                                          pool);

  std::size_t joint = 0;
  for (const Articulation& art : scene.articulations) {
    for (std::size_t jj = art.joint_start; jj < art.joint_start + art.joint_count; ++jj, ++joint) {
      kavel_utils::check_index(joint, armatures.items.size(), "joint armatures");
      kavel_utils::check_index(jj, scene.joints.size(), "articulation joint");
      const SceneJoint& j = scene.joints[jj];
      for (std::size_t k = 0; k < j.dof_count(); ++k) {
        const std::size_t d = j.dof_vel_index + k - art.dof_start;
        out.mass_matrix[art.mass_matrix_offset + d + d * art.ndof] += armatures.items[joint];
      }
    }
  }

  auto qdd = pool.take_float_buffer(scene.num_dof_vel);
  auto acc = pool.checkout<std::vector<Vec6>>();
  auto force = pool.checkout<std::vector<Vec6>>();
  Vec6 base;
  base << Vec3::Zero(), -g;
  algorithm::compute_bias_forces(scene, inertias.items,
                                 algorithm::BiasInputs{*qdd, kin, dyn.link_forces, base},
                                 out.bias_forces, *acc, *force);
}

}  // namespace kavelune_core::pipeline
