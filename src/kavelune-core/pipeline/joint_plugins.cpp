#include "kavelune-core/pipeline/joint_plugins.h"

#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"

namespace kavelune_core::pipeline {

using kavel_utils::check_index;
using model::ForceType;
using model::Options;

bool JointFrictionConstraint::enabled(const AnySet& m) const {
  return !m.get_data<Options>().disable_frictionloss;
}
bool JointLimitConstraint::enabled(const AnySet& m) const {
  return !m.get_data<Options>().disable_limit;
}
bool JointLimitForce::enabled(const AnySet& m) const {
  return !m.get_data<Options>().disable_limit;
}
bool JointDampingPlugin::enabled(const AnySet& m) const {
  return !m.get_data<Options>().disable_damping;
}

std::optional<SphericalAngle> spherical_limit_angle(const Real* q, const Real* qd) {
  Real x = q[0], y = q[1], z = q[2], w = q[3];
  if (w < 0) {
    x = -x;
    y = -y;
    z = -z;
    w = -w;
  }
  const Real n2 = x * x + y * y + z * z;
  if (!(n2 > 0)) return std::nullopt;
  const Real n = std::sqrt(n2);
  SphericalAngle out;
  out.theta = 2 * std::atan2(n, std::abs(w));
  out.axis = Vec3(x / n, y / n, z / n);
  out.omega_axis = out.axis.dot(Vec3(qd[0], qd[1], qd[2]));
  return out;
}

bool limit_is_explicit(const model::ForceDesc& f) {
  const Real damping = f.coeff[1];
  switch (f.force_type) {
    case ForceType::Hard:
      return false;
    case ForceType::ForceSpring:
    case ForceType::AccelerationSpring:
      return !(damping > 0);
    case ForceType::ImpedanceSpring: {
      const Real d0 = f.coeff[2], dmax = f.coeff[3], width = f.coeff[4];
      const bool degenerate = width < Real(0.001) || std::abs(dmax - d0) < Real(0.001);
      if (std::abs(d0) >= Real(0.001) || !degenerate) return false;
      return !(damping > 0);
    }
  }
  return false;
}

void JointSpringDamperForce::compute(ExplicitForceContext& ctx) const {
  const auto& scene = ctx.model.get_data<model::LowPhyScene>();
  const auto& dofs = ctx.data.get<data::DofKinematics>();
  for (const model::DofSpring& s : scene.dof_springs) {
    check_index(s.dof_pos_index, dofs.dof_pos.size(), "spring position");
    const Real q = dofs.dof_pos[s.dof_pos_index];
    std::span<Real> target = s.acceleration_mode ? ctx.accelerations : ctx.forces;
    check_index(s.dof_vel_index, target.size(), "spring dof");
    target[s.dof_vel_index] += s.stiffness * (s.target_pos - q);
  }
}

void JointLimitForce::compute(ExplicitForceContext& ctx) const {
  const auto& scene = ctx.model.get_data<model::LowPhyScene>();
  const auto& dofs = ctx.data.get<data::DofKinematics>();
  auto target_of = [&](const model::ForceDesc& f) {
    return f.force_type == ForceType::ForceSpring ? ctx.forces : ctx.accelerations;
  };
  for (const model::DofLimit& l : scene.dof_limits) {
    if (!limit_is_explicit(l.force)) continue;
    check_index(l.dof_pos_index, dofs.dof_pos.size(), "limit position");
    check_index(l.dof_vel_index, dofs.dof_vel.size(), "limit dof");
    const Real q = dofs.dof_pos[l.dof_pos_index];
    const Real v = dofs.dof_vel[l.dof_vel_index];
    const Real e = q < l.lower ? q - l.lower : (q > l.upper ? q - l.upper : Real(0));
    std::span<Real> target = target_of(l.force);
    check_index(l.dof_vel_index, target.size(), "limit target");
    target[l.dof_vel_index] += -l.force.coeff[0] * e - l.force.coeff[1] * v;
  }
  for (const model::SphericalLimit& l : scene.spherical_limits) {
    if (!limit_is_explicit(l.force)) continue;
    check_index(l.dof_pos_index + 3, dofs.dof_pos.size(), "limit position");
    check_index(l.dof_vel_index + 2, dofs.dof_vel.size(), "limit dof");
    const auto a = spherical_limit_angle(dofs.dof_pos.data() + l.dof_pos_index,
                                         dofs.dof_vel.data() + l.dof_vel_index);
    if (!a) continue;
    const Real e = a->theta > l.angle ? a->theta - l.angle
                                      : (a->theta < -l.angle ? a->theta + l.angle : Real(0));
    const Real tau = -l.force.coeff[0] * e - l.force.coeff[1] * a->omega_axis;
    std::span<Real> target = target_of(l.force);
    check_index(l.dof_vel_index + 2, target.size(), "limit target");
    for (int m = 0; m < 3; ++m) target[l.dof_vel_index + m] += a->axis[m] * tau;
  }
}

}  // namespace kavelune_core::pipeline
