#include "kavelune-actuator/builtin/targets/joint.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/pipeline/inertia_force.h"
#include "kavelune-hl/model/apparent_model.h"

namespace kavelune_actuator {

namespace km = kavelune_core::model;
using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {

constexpr float kGearEpsilon = 1e-4f;

}  // namespace

LowActuatorMutableParams to_mutable_params(const bsd::ActuatorLowParams& p) {
  LowActuatorMutableParams m;
  m.ctrlrange = p.ctrlrange;
  m.forcerange = p.forcerange;
  m.actrange = p.actrange;
  m.gain = p.gain[0];
  m.stiffness = p.stiffness;
  m.damping = p.damping;
  m.bias = p.bias;
  m.gear = p.gear;
  m.dynprm = p.dynprm;
  m.actearly = p.actearly;
  m.dyntype = p.dyntype;
  return m;
}

namespace {

std::expected<LowActuatorEntry, std::string> entry_for(const bsd::Actuator& a, Index scene_index,
                                                       std::size_t gear_start, Index low_joint,
                                                       const km::LowPhyScene& scene) {
  auto p = a.to_low_params(gear_start);
  if (!p) return std::unexpected(std::move(p.error()));
  LowActuatorEntry e;
  e.damping_type = p->damping_type;
  e.target = low_joint;
  e.actuator = scene_index;
  e.params = to_mutable_params(*p);
  if (e.damping_type == bsd::DampingType::Dampratio) {
    const km::SceneJoint& j = scene.joints.at(low_joint);
    const km::Articulation& art = scene.articulations.at(scene.link_to_articulation.at(j.link));
    e.mass_index = art.mass_matrix_offset + (j.dof_vel_index - art.dof_start) * (art.ndof + 1);
  }
  return e;
}

// Whether a gear half drives anything. The magnitude counts: a gear of -1
// drives as well as one of 1.
bool gear_half_used(const std::array<float, 6>& gear, std::size_t start) {
  for (std::size_t i = start; i < start + 3; ++i) {
    if (std::fabs(gear[i]) > kGearEpsilon) return true;
  }
  return false;
}

}  // namespace

std::expected<ActuatorTargetBuild, std::string> build_joint_targets(
    std::span<const Index> group, std::span<const bsd::Actuator> actuators,
    const kavelune_hl::ApparentModel& apparent, const km::LowPhyScene& scene) {
  ActuatorTargetBuild out;
  for (Index i : group) {
    const bsd::Actuator& a = actuators[i];
    const std::size_t first = out.entries.size();
    if (const auto* j = std::get_if<bsd::ActuatorTarget::Joint>(&a.target.value)) {
      auto it = apparent.joint_names.find(j->value);
      if (it == apparent.joint_names.end() ||
          apparent.joints.at(it->second).low_joint == kavelune_core::model::kNone) {
        return std::unexpected("Joint name: '" + j->value + "' not found in the model");
      }
      auto e = entry_for(a, i, 0, apparent.joints[it->second].low_joint, scene);
      if (!e) return std::unexpected(std::move(e.error()));
      out.entries.push_back(std::move(*e));
    } else {
      const auto& fb = std::get<bsd::ActuatorTarget::FloatingBase>(a.target.value);
      auto it = apparent.floating_base_names.find(fb.value);
      if (it == apparent.floating_base_names.end()) {
        return std::unexpected(std::string("invalid floatingbase name"));
      }
      const Index base = apparent.floating_bases.at(it->second).low_joint;
      for (std::size_t half = 0; half < 2; ++half) {
        if (!gear_half_used(a.gear, 3 * half)) continue;
        auto e = entry_for(a, i, 3 * half, base + half, scene);
        if (!e) return std::unexpected(std::move(e.error()));
        out.entries.push_back(std::move(*e));
      }
    }
    out.ranges.emplace_back(first, out.entries.size());
  }
  return out;
}

Real joint_actuator_length(const km::SceneJoint& joint, std::span<const Real> q,
                           const std::array<float, 3>& gear) {
  const Real* x = q.data() + joint.dof_pos_index;
  switch (joint.kind) {
    case km::JointKind::Hinge:
    case km::JointKind::Slide:
      return gear[0] * x[0];
    case km::JointKind::T3:
      return gear[0] * x[0] + gear[1] * x[1] + gear[2] * x[2];
    case km::JointKind::R3: {
      Real v[3] = {x[0], x[1], x[2]};
      Real w = x[3];
      if (w < 0) {
        for (Real& c : v) c = -c;
        w = -w;
      }
      const Real s2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      if (!(s2 > 0)) return 0;
      const Real s = std::sqrt(s2);
      const Real k = 2 * std::atan2(s, w) / s;
      return k * (gear[0] * v[0] + gear[1] * v[1] + gear[2] * v[2]);
    }
  }
  return 0;
}

Real joint_actuator_kv(const LowActuator& e, const LowActuatorMutableParams& p,
                       std::span<const Real> mass_matrix) {
  if (e.damping_type == bsd::DampingType::Kv) return p.damping;
  if (!e.mass_index) fatal("joint dampratio actuator must have a cached mass inertia index");
  const float g = p.gear[0];
  if (g == 0 || !std::isfinite(g)) fatal("ratio damping requires non-zero finite gear");
  if (p.stiffness < 0 || !std::isfinite(p.stiffness)) {
    fatal("ratio damping requires non-negative finite stiffness");
  }
  check_index(*e.mass_index, mass_matrix.size(), "actuator mass index");
  const Real m = mass_matrix[*e.mass_index];
  if (m < 0 || !std::isfinite(m)) fatal("ratio damping requires non-negative finite joint mass");
  return 2 * p.damping * std::sqrt(m * p.stiffness / (g * g));
}

namespace {

struct JointRun {
  const LowActuatorModel& model;
  const LowActuatorMutableParamsSet& params;
  const km::LowPhyScene& scene;
  const ActuatorData& data;
  std::span<const Real> q;

  const LowActuator& low(Index k) const {
    check_index(k, model.actuators.size(), "low actuator");
    return model.actuators[k];
  }
  const LowActuatorMutableParams& param(Index k) const {
    check_index(k, params.items.size(), "low actuator parameters");
    return params.items[k];
  }
  const km::SceneJoint& joint(const LowActuator& e) const {
    check_index(e.target, scene.joints.size(), "actuator joint");
    return scene.joints[e.target];
  }
  // The entry's Jacobian: gear[i] on the joint's i-th dof.
  std::size_t jacobian(const LowActuator& e, const LowActuatorMutableParams& p,
                       std::array<kc::JacobianEntry, 3>& out) const {
    const km::SceneJoint& j = joint(e);
    const std::size_t n = std::min<std::size_t>(j.dof_count(), 3);
    for (std::size_t i = 0; i < n; ++i) out[i] = {j.dof_vel_index + i, p.gear[i]};
    return n;
  }
};

JointRun joint_run(const kc::AnySet& model, const kc::AnySet& data) {
  return {model.get<LowActuatorModel>(), params_for(model, data), model.get<km::LowPhyScene>(),
          data.get<ActuatorData>(), data.get<kc::data::DofKinematics>().dof_pos};
}

}  // namespace

void joint_explicit_force(const kc::AnySet& model, const kc::AnySet& data, std::span<Real> forces) {
  const ActuatorGroup* g = model.get<LowActuatorModel>().group(TargetKind::Joint);
  if (g == nullptr) return;
  const JointRun run = joint_run(model, data);
  for (Index k : g->explicit_) {
    const LowActuator& e = run.low(k);
    const LowActuatorMutableParams& p = run.param(k);
    const km::SceneJoint& j = run.joint(e);
    const Real u = actuator_input(p, run.data, e.actuator);
    Real f = p.bias + p.gain * u - p.stiffness * joint_actuator_length(j, run.q, p.gear);
    if (p.forcerange) f = clamp_to(static_cast<float>(f), *p.forcerange);
    for (std::size_t i = 0; i < j.dof_count() && i < 3; ++i) {
      check_index(j.dof_vel_index + i, forces.size(), "actuator dof");
      forces[j.dof_vel_index + i] += p.gear[i] * f;
    }
  }
}

void joint_implicit_damping(kp::DampingContext& ctx) {
  const ActuatorGroup* g = ctx.model.get<LowActuatorModel>().group(TargetKind::Joint);
  if (g == nullptr || g->explicit_.empty()) return;
  const JointRun run = joint_run(ctx.model, ctx.data);
  const auto& mass = ctx.data.get<kp::InertiaMatrixBiasForce>().mass_matrix;
  std::array<kc::JacobianEntry, 3> jac;
  for (Index k : g->explicit_) {
    const LowActuator& e = run.low(k);
    const LowActuatorMutableParams& p = run.param(k);
    const Real kv = joint_actuator_kv(e, p, mass);
    if (kv < Real(1e-6)) continue;
    const std::size_t n = run.jacobian(e, p, jac);
    push_damping_entries(ctx.push, std::span(jac.data(), n), 1, kv);
  }
}

bool JointActuatorConstraintPlugin::enabled(const kc::AnySet& model) const {
  return model.get<LowActuatorModel>().enabled;
}

void JointActuatorConstraintPlugin::push_constraints(kp::PushContext& ctx) const {
  const ActuatorGroup* g = ctx.model.get<LowActuatorModel>().group(TargetKind::Joint);
  if (g == nullptr || g->implicit.empty()) return;
  // The slots are written while the rest of the world is read: take them out.
  kc::Detached<ActuatorData> taken(ctx.data);
  ActuatorData& ad = *taken;
  const JointRun run{ctx.model.get<LowActuatorModel>(), params_for(ctx.model, ctx.data),
                     ctx.model.get<km::LowPhyScene>(), ad,
                     ctx.data.get<kc::data::DofKinematics>().dof_pos};
  const auto& mass = ctx.data.get<kp::InertiaMatrixBiasForce>().mass_matrix;
  RowSlots& slots = ad.joint_constraint_forces;
  kc::clear_active(slots);
  const Real dt = ctx.timestep;
  std::array<kc::JacobianEntry, 3> jac;
  const std::size_t n = std::min(g->implicit.size(), slots.size());
  for (std::size_t s = 0; s < n; ++s) {
    const Index k = g->implicit[s];
    const LowActuator& e = run.low(k);
    const LowActuatorMutableParams& p = run.param(k);
    const Real u = actuator_input(p, ad, e.actuator);
    const Real x = p.gain * u - p.stiffness * joint_actuator_length(run.joint(e), run.q, p.gear);
    if (!p.forcerange) fatal("Unilateral joint actuator must have force range");
    const Real kv = joint_actuator_kv(e, p, mass);
    const Real kappa = kv > Real(1e-6) ? kv : Real(1e-6);
    kc::UnilateralRowInfo row;
    row.inv_eff_mass_add = 1 / (dt * kappa);
    row.position_error = -x / kappa;
    row.lambda_lower_bound = dt * p.forcerange->lower;
    row.lambda_upper_bound = dt * p.forcerange->upper;
    const std::size_t m = run.jacobian(e, p, jac);
    if (!ctx.unilateral.push_row(std::span(jac.data(), m), row, slots[s].impulse)) {
      fatal("Failed to push joint implicit actuator constraint");
    }
    slots[s].active = true;
  }
}

void JointActuatorConstraintPlugin::after_solve(kp::AfterSolveContext& ctx) const {
  kc::store_unilateral_impulses(ctx.data.get_mut<ActuatorData>().joint_constraint_forces, ctx);
}

}  // namespace kavelune_actuator
