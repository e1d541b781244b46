#include "kavelune-tendon/low/plugin.h"

#include <cmath>
#include <limits>

#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/force_desc.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/damping/damping_plugin.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_tendon {

namespace km = kavelune_core::model;
using kavel_utils::check_index;
using kavel_utils::fatal;

const DofTendon& TendonModel::tendon(Index t) const {
  check_index(t, dof_tendons.size(), "tendon");
  return dof_tendons[t];
}

void TendonModel::world_data_for(const kc::AnySet&,
                                 std::vector<std::unique_ptr<kc::Component>>& out) const {
  TendonKinematics k;
  k.lengths.assign(dof_tendons.size(), 0);
  k.velocities.assign(dof_tendons.size(), 0);
  out.push_back(kc::make_component<TendonKinematics>(std::move(k)));
  TendonConstraintData d;
  d.limit_states.resize(tendon_limits.size());
  d.frictionloss_states.resize(dof_tendons.size());
  out.push_back(kc::make_component<TendonConstraintData>(std::move(d)));
}

void UpdateTendonKinematics::run(kc::RunContext& ctx) const {
  const auto& m = ctx.model.get<TendonModel>();
  const auto& dofs = ctx.data.get<kc::data::DofKinematics>();
  auto& k = ctx.data.get_mut<TendonKinematics>();
  for (std::size_t i = 0; i < m.dof_tendons.size(); ++i) {
    Real length = 0, rate = 0;
    for (const DofTendonNode& n : m.dof_tendons[i].nodes) {
      check_index(n.dof_pos_index, dofs.dof_pos.size(), "tendon node position");
      check_index(n.dof_vel_index, dofs.dof_vel.size(), "tendon node velocity");
      length += n.weight * dofs.dof_pos[n.dof_pos_index];
      rate += n.weight * dofs.dof_vel[n.dof_vel_index];
    }
    check_index(i, k.lengths.size(), "tendon length");
    k.lengths[i] = length;
    k.velocities[i] = rate;
  }
}

void union_tendon(kp::UnionContext& ctx, const DofTendon& tendon, bool mass_groups) {
  if (tendon.nodes.size() < 2) return;
  const auto& scene = ctx.model.get<km::LowPhyScene>();
  const auto link_of = [&](Index dof) {
    check_index(dof, scene.dof_to_link.size(), "dof to link");
    return scene.dof_to_link[dof];
  };
  const Index first = link_of(tendon.nodes[0].dof_vel_index);
  for (std::size_t i = 1; i < tendon.nodes.size(); ++i) {
    const Index other = link_of(tendon.nodes[i].dof_vel_index);
    if (mass_groups) {
      ctx.union_links_mass_groups(first, other);
    } else {
      ctx.union_links(first, other);
    }
  }
}

bool TendonConstraintPlugin::enabled(const kc::AnySet& model) const {
  const auto& o = model.get<km::Options>();
  return !(o.disable_frictionloss && o.disable_limit);
}

void TendonConstraintPlugin::prepare(kp::UnionContext& ctx) const {
  const auto& m = ctx.model.get<TendonModel>();
  const auto& o = ctx.model.get<km::Options>();
  if (!o.disable_limit) {
    for (const auto& l : m.tendon_limits) union_tendon(ctx, m.tendon(l.tendon_index), false);
  }
  if (!o.disable_frictionloss) {
    for (const auto& f : m.tendon_frictionloss_constraints) {
      union_tendon(ctx, m.tendon(f.tendon_index), false);
    }
  }
}

void TendonConstraintPlugin::push_constraints(kp::PushContext& ctx) const {
  const auto& m = ctx.model.get<TendonModel>();
  const auto& o = ctx.model.get<km::Options>();
  const auto& kin = ctx.data.get<TendonKinematics>();
  auto& data = ctx.data.get_mut<TendonConstraintData>();
  const Real dt = ctx.timestep;
  constexpr Real kInf = std::numeric_limits<Real>::infinity();

  if (o.disable_limit) {
    for (auto& st : data.limit_states) st = {};
  } else {
    const std::size_t n = std::min(data.limit_states.size(), m.tendon_limits.size());
    for (std::size_t i = 0; i < n; ++i) {
      const TendonLimitConstraint& l = m.tendon_limits[i];
      TendonConstraintState& st = data.limit_states[i];
      st.active = false;
      check_index(l.tendon_index, kin.lengths.size(), "tendon length");
      const Real L = kin.lengths[l.tendon_index], V = kin.velocities[l.tendon_index];
      Real bound;
      if (L < l.lower) {
        bound = l.lower;
      } else if (L > l.upper) {
        bound = l.upper;
      } else {
        continue;
      }
      const Real x = L - bound;
      const kc::UnilateralRowInfo row =
          x < 0 ? kc::row_params(l.limit_force, x, V, dt, 0, kInf, false)
                : kc::row_params(l.limit_force, x, V, dt, -kInf, 0, false);
      if (!ctx.unilateral.push_row(m.jacobian(l.tendon_index), row, st.impulse)) {
        fatal("Failed to push tendon limit constraint");
      }
      st.active = true;
    }
  }

  if (o.disable_frictionloss) {
    for (auto& st : data.frictionloss_states) st = {};
  } else {
    const std::size_t n =
        std::min(data.frictionloss_states.size(), m.tendon_frictionloss_constraints.size());
    for (std::size_t i = 0; i < n; ++i) {
      const TendonFrictionlossConstraint& f = m.tendon_frictionloss_constraints[i];
      TendonConstraintState& st = data.frictionloss_states[i];
      check_index(f.tendon_index, kin.velocities.size(), "tendon velocity");
      const Real V = kin.velocities[f.tendon_index];
      kc::UnilateralRowInfo row;
      if (f.damping > 0 && f.impedance >= 0) {
        const Real sd = f.damping * dt + f.impedance;
        row.inv_eff_mass_scale = 1 + (1 - f.impedance) / sd;
        row.position_error = -f.impedance * V / sd;
      }
      row.lambda_lower_bound = -f.frictionloss * dt;
      row.lambda_upper_bound = f.frictionloss * dt;
      if (!ctx.unilateral.push_row(m.jacobian(f.tendon_index), row, st.impulse)) {
        fatal("Failed to push tendon frictionloss constraint");
      }
      st.active = true;
    }
  }
}

void TendonConstraintPlugin::after_solve(kp::AfterSolveContext& ctx) const {
  auto& data = ctx.data.get_mut<TendonConstraintData>();
  const uint64_t cursor = kc::store_unilateral_impulses(data.limit_states, ctx);
  kc::store_unilateral_impulses(data.frictionloss_states, ctx, cursor);
}

void TendonExplicitForcePlugin::compute(kp::ExplicitForceContext& ctx) const {
  const auto& m = ctx.model.get<TendonModel>();
  const auto& kin = ctx.data.get<TendonKinematics>();
  const auto apply = [&](Index t, Real f) {
    for (const DofTendonNode& n : m.tendon(t).nodes) {
      check_index(n.dof_vel_index, ctx.forces.size(), "tendon force dof");
      ctx.forces[n.dof_vel_index] += n.weight * f;
    }
  };
  for (const TendonSpring& sp : m.tendon_springs) {
    check_index(sp.tendon_index, kin.lengths.size(), "tendon length");
    apply(sp.tendon_index, (sp.target_length - kin.lengths[sp.tendon_index]) * sp.stiffness);
  }
  if (ctx.model.get<km::Options>().disable_limit) return;
  for (const TendonLimitSpring& ls : m.tendon_limit_springs) {
    check_index(ls.tendon_index, kin.lengths.size(), "tendon length");
    const Real L = kin.lengths[ls.tendon_index];
    Real f;
    if (L < ls.lower) {
      f = (ls.lower - L) * ls.stiffness;
    } else if (L > ls.upper) {
      f = (ls.upper - L) * ls.stiffness;
    } else {
      continue;
    }
    if (f != 0 || std::isnan(f)) apply(ls.tendon_index, f);
  }
}

bool TendonImplicitDampingPlugin::enabled(const kc::AnySet& model) const {
  return !model.get<km::Options>().disable_damping;
}

void TendonImplicitDampingPlugin::compute(kp::DampingContext& ctx) const {
  const auto& m = ctx.model.get<TendonModel>();
  for (const TendonDamper& d : m.tendon_dampers) {
    if (m.tendon(d.tendon_index).nodes.empty()) continue;
    kc::push_damping_entries(ctx.push, m.jacobian(d.tendon_index), 1, d.damping);
  }
}

void TendonImplicitDampingPlugin::union_hook(kp::UnionContext& ctx) const {
  const auto& m = ctx.model.get<TendonModel>();
  for (const TendonDamper& d : m.tendon_dampers) union_tendon(ctx, m.tendon(d.tendon_index), true);
}

}  // namespace kavelune_tendon
