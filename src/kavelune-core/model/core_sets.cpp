#include "kavelune-core/model/core_sets.h"

#include "kavelune-core/data/dynamics.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/joint_plugins.h"
#include "kavelune-core/pipeline/plugin_set.h"

namespace kavelune_core::model {

using namespace pipeline;

AnySet build_core_model_set() {
  AnySet set;
  set.insert(ModelUid{next_model_uid()});

  ConstraintPluginSet constraints;
  constraints.add(std::make_unique<JointFrictionConstraint>());
  constraints.add(std::make_unique<JointLimitConstraint>());
  set.insert(std::move(constraints));

  ExplicitForcePluginSet explicit_forces;
  explicit_forces.add(std::make_unique<JointSpringDamperForce>());
  explicit_forces.add(std::make_unique<JointLimitForce>());
  set.insert(std::move(explicit_forces));

  ImplicitDampingPluginSet damping;
  damping.add(std::make_unique<JointDampingPlugin>());
  set.insert(std::move(damping));

  set.insert(ConstraintsReportModel{false});
  return set;
}

AnySet new_world_data(const AnySet& model) {
  const LowPhyScene& scene = model.get_data<LowPhyScene>();
  AnySet world;
  world.insert(data::GlobalTransforms{data::new_link_pose_buffer(scene)});
  world.insert(data::new_link_kinematics(scene.links.size()));
  data::DofKinematics dofs;
  dofs.dof_pos = data::default_joint_positions(scene.joints);
  dofs.dof_vel = data::zero_dof_vector(scene.joints);
  dofs.dof_acc = dofs.dof_vel;
  world.insert(std::move(dofs));
  world.insert(data::DynamicsData::make(scene.links.size(), scene.num_dof_vel));
  world.insert(FrictionLossLambdas{std::vector<LimitState>(scene.num_dof_vel)});
  world.insert(JointLimitData{std::vector<LimitState>(scene.dof_limits.size()),
                              std::vector<LimitState>(scene.spherical_limits.size())});
  std::vector<std::unique_ptr<Component>> extra;
  model.for_each([&](const TypeId&, const Component& c) { c.world_data_for(model, extra); });
  for (auto& c : extra) world.insert_any(std::move(c));
  return world;
}

AnySet clone_model_set(const AnySet& model) {
  AnySet out = model.clone();
  if (auto* uid = out.try_get_mut<ModelUid>()) uid->value = next_model_uid();
  return out;
}

}  // namespace kavelune_core::model
