#include "kavelune-core/constraint/force_desc.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace kavelune_core {

namespace {

Real floor_damping(Real b) {
  return b > kMinRowSpringDamping ? b : kMinRowSpringDamping;
}

Real clamped_damping(Real k, Real b, Real dt, bool clamp) {
  if (!clamp) return b;
  Real c = k * dt / 2 - 2 / dt;
  if (std::isnan(b) || std::isnan(c)) {
    // The maximum is not a number: keep the damping as given.
    return b;
  }
  return b > c ? b : c;
}

UnilateralRowInfo acceleration_spring(Real x, Real k, Real b, Real dt) {
  UnilateralRowInfo row;
  b = floor_damping(b);
  row.inv_eff_mass_scale = 1 + 1 / (b * dt);
  row.position_error = x * k / b;
  return row;
}

}  // namespace

bool Impedance::is_degenerate() const {
  return width < Real(0.001) || std::fabs(dmax - d0) < Real(0.001);
}

Real Impedance::evaluate(Real x) const {
  Real u = std::fabs(x) / width;
  if (u >= 1) return dmax;
  if (u <= 0) return d0;
  if (!(power >= 1)) kavel_utils::fatal("assertion failed: self.power >= 1.0");
  Real y;
  if (std::fabs(power - 1) < Real(1e-6)) {
    y = u;
  } else if (u < middle) {
    y = std::pow(u, power) / std::pow(middle, power - 1);
  } else {
    y = 1 - std::pow(1 - u, power) / std::pow(1 - middle, power - 1);
  }
  return d0 + (dmax - d0) * y;
}

Impedance impedance_of(const ForceDesc& force) {
  const auto& c = force.coeff;
  return {c[2], c[3], c[4], c[5], c[6]};
}

UnilateralRowInfo row_params(const ForceDesc& force, Real x, Real v, Real dt, Real lower,
                             Real upper, bool clamp_damping) {
  const auto& coeff = force.coeff;
  UnilateralRowInfo row;
  Real k = coeff[0];
  Real b = coeff[1];
  switch (force.force_type) {
    case ForceType::Hard:
      row.bounciness = coeff[0];
      row.position_error = x * coeff[1] / dt;
      break;
    case ForceType::ForceSpring: {
      Real bf = floor_damping(b);
      row.inv_eff_mass_add = 1 / (bf * dt);
      row.position_error = x * k / bf;
      break;
    }
    case ForceType::AccelerationSpring:
      row = acceleration_spring(x, k, clamped_damping(k, b, dt, clamp_damping), dt);
      break;
    case ForceType::ImpedanceSpring: {
      Real bc = clamped_damping(k, b, dt, clamp_damping);
      Impedance imp = impedance_of(force);
      Real d;
      if (imp.is_degenerate()) {
        if (std::fabs(imp.d0) < Real(0.001)) {
          row = acceleration_spring(x, k, bc, dt);
          break;
        }
        d = (imp.d0 + imp.dmax) / 2;
      } else {
        d = imp.evaluate(x);
      }
      // r = d/dmax is the impedance relative to its saturated value. A dmax
      // that is not positive is refused when the model is built; should one
      // get here anyway, the row is computed as saturated (r = 1) rather than
      // divided by zero.
      Real r = imp.dmax > 0 ? d / imp.dmax : Real(1);
      Real denom = bc * r * dt + d;
      // d → 0 means no constraint force; keep the row finite on the way there.
      if (!(denom > kMinRowSpringDamping)) denom = kMinRowSpringDamping;
      row.inv_eff_mass_scale = 1 + (1 - d) / denom;
      row.position_error = (x * r * r * k * dt - v * d) / denom;
      break;
    }
    default:
      kavel_utils::fatal("unknown force type {}", static_cast<uint32_t>(force.force_type));
  }
  row.tangent_friction = TangentFriction::none();
  row.lambda_lower_bound = lower;
  row.lambda_upper_bound = upper;
  return row;
}

}  // namespace kavelune_core
