#include "kavelune-core/constraint/joint/joint_constraints.h"

#include <cmath>
#include <limits>
#include <optional>

#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/force_desc.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_core {

using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {

constexpr Real kInf = std::numeric_limits<Real>::infinity();

Real at(std::span<const Real> a, uint64_t i, const char* what) {
  check_index(i, a.size(), what);
  return a[i];
}

using pipeline::FrictionLossLambdas;
using pipeline::JointLimitData;
using pipeline::LimitState;
using pipeline::SphericalAngle;

bool takes_row_form(const ForceDesc& force) {
  return !pipeline::limit_is_explicit(force);
}

// Angle, axis and axial velocity of the R3 joint whose quaternion starts at
// q[pos_index] and whose three dofs start at v[vel_index].
std::optional<SphericalAngle> spherical_angle_at(std::span<const Real> q, std::span<const Real> v,
                                                 uint64_t pos_index, uint64_t vel_index) {
  if (pos_index > q.size() || q.size() - pos_index < 4) fatal("ball joint positions out of range");
  if (vel_index > v.size() || v.size() - vel_index < 3) fatal("ball joint velocities out of range");
  return pipeline::spherical_limit_angle(q.data() + pos_index, v.data() + vel_index);
}

// Dof-limit violation; Hard limits only when still moving outward.
Real dof_violation(const model::DofLimit& l, Real q, Real v) {
  if (l.force.force_type == ForceType::Hard) {
    if (v <= 0 && q < l.lower) return q - l.lower;
    if (v >= 0 && q > l.upper) return q - l.upper;
    return 0;
  }
  if (q < l.lower) return q - l.lower;
  if (q > l.upper) return q - l.upper;
  return 0;
}

Real spherical_violation(const model::SphericalLimit& l, const SphericalAngle& a) {
  bool hard = l.force.force_type == ForceType::Hard;
  if (a.theta > l.angle && (!hard || a.omega_axis >= 0)) return a.theta - l.angle;
  if (a.theta < -l.angle && (!hard || a.omega_axis <= 0)) return a.theta + l.angle;
  return 0;
}

void push_limit_row(const ForceDesc& force, Real s, Real v, Real dt, bool clamp,
                    std::span<const JacobianEntry> entries, LimitState& state,
                    UnilateralBuffer& rows) {
  state.active = true;
  UnilateralRowInfo info = s < 0 ? row_params(force, s, v, dt, 0, kInf, clamp)
                                 : row_params(force, s, v, dt, -kInf, 0, clamp);
  require_pushed(rows.push_row(entries, info, state.impulse));
}

// The read-back pattern: each active state takes the next impulse of the range.
void read_back(std::span<LimitState> states, const AfterSolveContext& ctx, uint64_t& k) {
  for (LimitState& s : states) {
    if (k >= ctx.unilateral_count()) return;
    if (!s.active) continue;
    s.impulse = ctx.unilateral_lambda(k++);
  }
}

}  // namespace

void joint_limit_push(const model::LowPhyScene& scene, JointState st, Real dt, bool clamp,
                      JointLimitData& limits, UnilateralBuffer& rows) {
  std::size_t n = std::min(limits.dof_limits.size(), scene.dof_limits.size());
  for (std::size_t i = 0; i < n; ++i) {
    LimitState& state = limits.dof_limits[i];
    state.active = false;
    const model::DofLimit& l = scene.dof_limits[i];
    if (!takes_row_form(l.force)) continue;
    Real q = at(st.positions, l.dof_pos_index, "limit position");
    Real v = at(st.velocities, l.dof_vel_index, "limit velocity");
    Real s = dof_violation(l, q, v);
    if (std::fabs(s) < Real(1e-8)) continue;
    JacobianEntry e[] = {{l.dof_vel_index, 1.0f}};
    push_limit_row(l.force, s, v, dt, clamp, e, state, rows);
  }
  std::size_t ns = std::min(limits.spherical_limits.size(), scene.spherical_limits.size());
  for (std::size_t j = 0; j < ns; ++j) {
    LimitState& state = limits.spherical_limits[j];
    state.active = false;
    const model::SphericalLimit& l = scene.spherical_limits[j];
    if (!takes_row_form(l.force)) continue;
    auto a = spherical_angle_at(st.positions, st.velocities, l.dof_pos_index, l.dof_vel_index);
    if (!a) continue;
    Real s = spherical_violation(l, *a);
    if (std::fabs(s) < Real(1e-8)) continue;
    if (l.dof_vel_index > std::numeric_limits<uint64_t>::max() - 2) {
      fatal("The jacobian must be valid");
    }
    JacobianEntry e[] = {{l.dof_vel_index, a->axis[0]},
                         {l.dof_vel_index + 1, a->axis[1]},
                         {l.dof_vel_index + 2, a->axis[2]}};
    push_limit_row(l.force, s, a->omega_axis, dt, clamp, e, state, rows);
  }
}

void joint_limit_after_solve(JointLimitData& limits, const AfterSolveContext& ctx) {
  uint64_t k = 0;
  read_back(limits.dof_limits, ctx, k);
  read_back(limits.spherical_limits, ctx, k);
}

void joint_friction_push(const model::LowPhyScene& scene, std::span<const Real> losses,
                         JointState st, Real dt, FrictionLossLambdas& lambdas,
                         UnilateralBuffer& rows) {
  std::size_t n = std::min(scene.joints.size(), losses.size());
  for (std::size_t i = 0; i < n; ++i) {
    const model::SceneJoint& j = scene.joints[i];
    Real K = losses[i];
    const uint64_t first = j.dof_vel_index, count = j.dof_count();
    for (uint64_t d = first; d < first + count; ++d) {
      check_index(d, lambdas.states.size(), "friction-loss state");
      LimitState& state = lambdas.states[d];
      if (!(K > 0)) {
        state.active = false;
        continue;
      }
      state.active = true;
      UnilateralRowInfo row;
      row.lambda_lower_bound = -K * dt;
      row.lambda_upper_bound = K * dt;
      const Real bf = j.frictionloss_damping, sf = j.frictionloss_impedance;
      if (bf > 0 && sf >= 0) {
        Real denom = bf * dt + sf;
        row.inv_eff_mass_scale = 1 + (1 - sf) / denom;
        row.position_error = -sf * at(st.velocities, d, "friction velocity") / denom;
      }
      JacobianEntry e[] = {{d, 1.0f}};
      require_pushed(rows.push_row(e, row, state.impulse));
    }
  }
}

void joint_friction_after_solve(FrictionLossLambdas& lambdas, const AfterSolveContext& ctx) {
  uint64_t k = 0;
  read_back(lambdas.states, ctx, k);
}

}  // namespace kavelune_core
