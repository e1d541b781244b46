#include "kavelune-actuator/builtin/targets/tendon.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/damping/damping_plugin.h"
#include "kavelune-tendon/low/model.h"
#include "kavelune-tendon/low/plugin.h"

namespace kavelune_actuator {

namespace kt = kavelune_tendon;
using kavel_utils::check_index;
using kavel_utils::fatal;

std::expected<ActuatorTargetBuild, std::string> build_tendon_targets(
    std::span<const Index> group, std::span<const bsd::Actuator> actuators,
    const kc::AnySet& model) {
  const auto* names = model.try_get<kt::ApparentTendonModel>();
  if (names == nullptr) {
    return std::unexpected(
        std::string("BuiltinActuators: ApparentTendonModel not found for tendon actuator build"));
  }
  ActuatorTargetBuild out;
  for (Index i : group) {
    const bsd::Actuator& a = actuators[i];
    const std::string& tendon = std::get<bsd::ActuatorTarget::Tendon>(a.target.value).value;
    if (const auto* p = std::get_if<bsd::ActuatorType::Position>(&a.actuator_type.value);
        p && p->value.damping_type == bsd::DampingType::Dampratio) {
      return std::unexpected("Position actuator " + a.name.value_or("<unnamed>") +
                             " with dampratio cannot be attached to tendon " + tendon + " yet");
    }
    auto it = names->name_to_index.find(tendon);
    if (it == names->name_to_index.end())
      return std::unexpected(std::string("invalid tendon name"));
    auto p = a.to_low_params(0);
    if (!p) return std::unexpected(std::move(p.error()));
    LowActuatorEntry e;
    e.target = it->second;
    e.actuator = i;
    e.params = to_mutable_params(*p);
    out.ranges.emplace_back(out.entries.size(), out.entries.size() + 1);
    out.entries.push_back(std::move(e));
  }
  return out;
}

namespace {

struct TendonRun {
  const LowActuatorModel& model;
  const LowActuatorMutableParamsSet& params;
  const kt::TendonModel& tendons;
  const kt::TendonKinematics& kin;
  const ActuatorData& data;

  const LowActuator& low(Index k) const {
    check_index(k, model.actuators.size(), "low actuator");
    return model.actuators[k];
  }
  const LowActuatorMutableParams& param(Index k) const {
    check_index(k, params.items.size(), "low actuator parameters");
    return params.items[k];
  }
  Real length(const LowActuator& e) const {
    check_index(e.target, kin.lengths.size(), "tendon length");
    return kin.lengths[e.target];
  }
};

TendonRun tendon_run(const kc::AnySet& model, const kc::AnySet& data, const ActuatorData& ad) {
  return {model.get<LowActuatorModel>(), params_for(model, data), model.get<kt::TendonModel>(),
          data.get<kt::TendonKinematics>(), ad};
}

}  // namespace

void tendon_explicit_force(const kc::AnySet& model, const kc::AnySet& data,
                           std::span<Real> forces) {
  const ActuatorGroup* g = model.get<LowActuatorModel>().group(TargetKind::Tendon);
  if (g == nullptr || g->explicit_.empty()) return;
  const TendonRun run = tendon_run(model, data, data.get<ActuatorData>());
  for (Index k : g->explicit_) {
    const LowActuator& e = run.low(k);
    const LowActuatorMutableParams& p = run.param(k);
    Real f =
        p.bias + p.gain * actuator_input(p, run.data, e.actuator) - p.stiffness * run.length(e);
    if (p.forcerange) f = clamp_to(static_cast<float>(f), *p.forcerange);
    for (const kc::JacobianEntry& j : run.tendons.jacobian(e.target)) {
      check_index(j.dof, forces.size(), "tendon actuator dof");
      forces[j.dof] += j.value * p.gear[0] * f;
    }
  }
}

void tendon_implicit_damping(kp::DampingContext& ctx) {
  const ActuatorGroup* g = ctx.model.get<LowActuatorModel>().group(TargetKind::Tendon);
  if (g == nullptr || g->explicit_.empty()) return;
  const auto& model = ctx.model.get<LowActuatorModel>();
  const auto& params = params_for(ctx.model, ctx.data);
  const auto& tendons = ctx.model.get<kt::TendonModel>();
  for (Index k : g->explicit_) {
    check_index(k, model.actuators.size(), "low actuator");
    check_index(k, params.items.size(), "low actuator parameters");
    const LowActuatorMutableParams& p = params.items[k];
    if (p.damping < Real(1e-6)) continue;
    kc::push_damping_entries(ctx.push, tendons.jacobian(model.actuators[k].target), p.gear[0],
                             p.damping);
  }
}

void tendon_actuator_union(kp::UnionContext& ctx) {
  const ActuatorGroup* g = ctx.model.get<LowActuatorModel>().group(TargetKind::Tendon);
  if (g == nullptr) return;
  const auto& model = ctx.model.get<LowActuatorModel>();
  const auto& tendons = ctx.model.get<kt::TendonModel>();
  for (Index k : g->explicit_) {
    kt::union_tendon(ctx, tendons.tendon(model.actuators.at(k).target), true);
  }
}

bool TendonActuatorConstraintPlugin::enabled(const kc::AnySet& model) const {
  const auto& m = model.get<LowActuatorModel>();
  const ActuatorGroup* g = m.group(TargetKind::Tendon);
  return model.contains<kt::TendonModel>() && m.enabled && g != nullptr && !g->implicit.empty();
}

void TendonActuatorConstraintPlugin::prepare(kp::UnionContext& ctx) const {
  const ActuatorGroup* g = ctx.model.get<LowActuatorModel>().group(TargetKind::Tendon);
  if (g == nullptr) return;
  const auto& model = ctx.model.get<LowActuatorModel>();
  const auto& tendons = ctx.model.get<kt::TendonModel>();
  for (Index k : g->implicit) {
    kt::union_tendon(ctx, tendons.tendon(model.actuators.at(k).target), false);
  }
}

namespace {
// Per-thread scratch: one scaled tendon row.
struct TendonRowScratch {
  static constexpr std::string_view kTypePath =
      "zozoruze_zorezedi::builtin::targets::tendon::RowScratch";
  std::vector<kc::JacobianEntry> entries;
};
}  // namespace

void TendonActuatorConstraintPlugin::push_constraints(kp::PushContext& ctx) const {
  const ActuatorGroup* g = ctx.model.get<LowActuatorModel>().group(TargetKind::Tendon);
  if (g == nullptr || g->implicit.empty()) return;
  auto& scratch =
      ctx.workspace.get_or_insert_with<TendonRowScratch>([] { return TendonRowScratch{}; });
  kc::Detached<TendonActuatorConstraintData> slots_data(ctx.data);
  RowSlots& slots = slots_data->slots;
  kc::clear_active(slots);
  const TendonRun run = tendon_run(ctx.model, ctx.data, ctx.data.get<ActuatorData>());
  const Real dt = ctx.timestep;
  const std::size_t n = std::min(g->implicit.size(), slots.size());
  for (std::size_t s = 0; s < n; ++s) {
    const Index k = g->implicit[s];
    const LowActuator& e = run.low(k);
    const LowActuatorMutableParams& p = run.param(k);
    const Real x = p.gain * actuator_input(p, run.data, e.actuator) - p.stiffness * run.length(e);
    const Real kappa = p.damping > Real(1e-6) ? Real(p.damping) : Real(1e-6);
    if (!p.forcerange) fatal("Unilateral tendon actuator must have force range");
    kc::UnilateralRowInfo row;
    row.inv_eff_mass_add = 1 / (dt * kappa);
    row.position_error = -x / kappa;
    row.lambda_lower_bound = dt * p.forcerange->lower;
    row.lambda_upper_bound = dt * p.forcerange->upper;
    scratch.entries.clear();
    for (const kc::JacobianEntry& j : run.tendons.jacobian(e.target)) {
      scratch.entries.push_back({j.dof, j.value * p.gear[0]});
    }
    if (!ctx.unilateral.push_row(scratch.entries, row, slots[s].impulse)) {
      fatal("Failed to push tendon implicit actuator constraint");
    }
    slots[s].active = true;
  }
}

void TendonActuatorConstraintPlugin::after_solve(kp::AfterSolveContext& ctx) const {
  kc::store_unilateral_impulses(ctx.data.get_mut<TendonActuatorConstraintData>().slots, ctx);
}

}  // namespace kavelune_actuator
