#include "kavelune-actuator/low/model.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-actuator/builtin/targets/tendon.h"
#include "kavelune-core/model/world_override.h"

namespace kavelune_actuator {

using kavel_utils::fatal;

namespace {
Activation activation_for(const LowActuatorMutableParams& p) {
  const float tau = p.dynprm[0];
  switch (p.dyntype) {
    case bsd::DynType::None_:
      return {0, 0};
    case bsd::DynType::Filter:
      if (!(tau > 0)) fatal("dynprm (time constant) must be positive for Filter, got {}", tau);
      return {2, 0};
    case bsd::DynType::FilterExact:
      if (!(tau > 0)) fatal("dynprm (time constant) must be positive for FilterExact, got {}", tau);
      return {3, 0};
    default:
      return {1, 0};
  }
}
}  // namespace

ActuatorData ActuatorData::make(const LowActuatorModel& model,
                                const LowActuatorMutableParamsSet& params,
                                const ApparentActuatorSet& apparent) {
  ActuatorData d;
  d.ctrls.assign(apparent.actuators.size(), 0.0f);
  d.acts.reserve(apparent.actuators.size());
  for (const ApparentActuator& a : apparent.actuators) {
    if (a.low_count == 0) {
      d.acts.push_back({0, 0});
      continue;
    }
    kavel_utils::check_index(a.low_start, params.items.size(), "actuator parameters");
    d.acts.push_back(activation_for(params.items[a.low_start]));
  }
  if (const ActuatorGroup* g = model.group(TargetKind::Joint)) {
    d.joint_constraint_forces.assign(g->implicit.size(), {});
  }
  return d;
}

void LowActuatorModel::world_data_for(
    const kavelune_core::AnySet& model,
    std::vector<std::unique_ptr<kavelune_core::Component>>& out) const {
  out.push_back(kavelune_core::make_component<ActuatorData>(ActuatorData::make(
      *this, model.get<LowActuatorMutableParamsSet>(), model.get<ApparentActuatorSet>())));
  TendonActuatorConstraintData tendon;
  if (const ActuatorGroup* g = group(TargetKind::Tendon))
    tendon.slots.assign(g->implicit.size(), {});
  out.push_back(kavelune_core::make_component<TendonActuatorConstraintData>(std::move(tendon)));
}

void ActuatorData::set_ctrls(kavelune_core::AnySet& data, std::span<const float> ctrls,
                             std::size_t offset) {
  ActuatorData& d = data.get_mut<ActuatorData>();
  if (offset > d.ctrls.size() || ctrls.size() > d.ctrls.size() - offset) {
    fatal("assertion failed: offset + ctrls.len() <= self.ctrls.len()");
  }
  std::copy(ctrls.begin(), ctrls.end(), d.ctrls.begin() + static_cast<std::ptrdiff_t>(offset));
}

const LowActuatorMutableParamsSet& params_for(const kavelune_core::AnySet& model,
                                              const kavelune_core::AnySet& data) {
  const auto* set =
      kavelune_core::model::override_or_model<LowActuatorMutableParamsSet>(model, data);
  return set != nullptr ? *set : model.get<LowActuatorMutableParamsSet>();  // fatal: neither has it
}

float clamp_to(float x, const bsd::Range& r) {
  if (!(r.lower <= r.upper)) {
    fatal("min > max, or either was NaN. min = {}, max = {}", r.lower, r.upper);
  }
  return std::fmin(std::fmax(x, r.lower), r.upper);
}

float actuator_input(const LowActuatorMutableParams& p, const ActuatorData& data, Index actuator) {
  kavel_utils::check_index(actuator, data.ctrls.size(), "actuator control");
  const Activation& act = data.acts[actuator];
  if (act.kind != 0) return act.value;
  const float u = data.ctrls[actuator];
  return p.ctrlrange ? clamp_to(u, *p.ctrlrange) : u;
}

}  // namespace kavelune_actuator
