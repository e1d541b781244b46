#include "kavelune-actuator/low/pipeline.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-actuator/builtin/targets/adhesion.h"
#include "kavelune-actuator/builtin/targets/joint.h"
#include "kavelune-actuator/builtin/targets/tendon.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_actuator {

namespace km = kavelune_core::model;
using kavel_utils::check_index;

void advance_activation(Activation& a, float ctrl, float dt, const LowActuatorMutableParams& p) {
  const float tau = p.dynprm[0];
  switch (a.kind) {
    case 0:
      return;
    case 1:
      a.value += dt * ctrl;
      break;
    case 2:
      a.value += (ctrl - a.value) * dt / tau;
      break;
    default:
      a.value += (1 - std::exp(-dt / tau)) * (ctrl - a.value);
      break;
  }
  if (p.actrange) a.value = clamp_to(a.value, *p.actrange);
}

namespace {
void update_activations(kc::RunContext& ctx, bool early) {
  const auto& model = ctx.model.get<LowActuatorModel>();
  const auto& apparent = ctx.model.get<ApparentActuatorSet>();
  const float dt = static_cast<float>(ctx.model.get<km::Options>().timestep);
  kc::Detached<ActuatorData> data(ctx.data);
  const LowActuatorMutableParamsSet& params = params_for(ctx.model, ctx.data);
  for (const ApparentActuator& a : apparent.actuators) {
    if (a.low_count == 0) continue;
    check_index(a.low_start, model.actuators.size(), "low actuator");
    check_index(a.low_start, params.items.size(), "low actuator parameters");
    const LowActuatorMutableParams& p = params.items[a.low_start];
    if (p.dyntype == bsd::DynType::None_ || p.actearly != early) continue;
    const Index slot = model.actuators[a.low_start].actuator;
    check_index(slot, data->acts.size(), "actuator activation");
    advance_activation(data->acts[slot], data->ctrls[slot], dt, p);
  }
}
}  // namespace

void UpdateActivationEarly::run(kc::RunContext& ctx) const {
  update_activations(ctx, true);
}
void UpdateActivation::run(kc::RunContext& ctx) const {
  update_activations(ctx, false);
}

bool ActuatorExplicitForcePlugin::enabled(const kc::AnySet& model) const {
  return model.get<LowActuatorModel>().enabled;
}

// Kinds in order: joint, tendon, adhesion.
void ActuatorExplicitForcePlugin::compute(kp::ExplicitForceContext& ctx) const {
  joint_explicit_force(ctx.model, ctx.data, ctx.forces);
  tendon_explicit_force(ctx.model, ctx.data, ctx.forces);
  adhesion_explicit_force(ctx);
}

bool ActuatorDampingPlugin::enabled(const kc::AnySet& model) const {
  return model.get<LowActuatorModel>().enabled;
}

void ActuatorDampingPlugin::compute(kp::DampingContext& ctx) const {
  joint_implicit_damping(ctx);
  tendon_implicit_damping(ctx);
}

// Joint entries couple no articulations; a tendon's couple its nodes'.
void ActuatorDampingPlugin::union_hook(kp::UnionContext& ctx) const {
  tendon_actuator_union(ctx);
}

}  // namespace kavelune_actuator
