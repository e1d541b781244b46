#pragma once
// Force models of limits, tendon limits and contacts, and their evaluation into
// the parameters of one unilateral row.
//
// Spring rows divide by their damping. A damping that is not positive (or the
// clamped damping of an acceleration spring that the clamp left at 0) would
// give inf/NaN rows, so the damping used in a row is floored at
// kMinRowSpringDamping: as the damping goes to 0 the row's impulse tends to the
// explicit spring impulse (-k·x·dt, scaled by the effective mass for
// acceleration springs), which is what the floored row then yields. The
// impedance form's denominator b'·r·dt + d is floored the same way (d → 0
// means no force). Joint limits never get here with such damping: they
// become explicit forces.

#include <array>
#include <cstdint>

#include "kavelune-core/constraint/row_info.h"
#include "kavelune-core/model/constraint.h"

namespace kavelune_core {

using model::ForceDesc;
using model::ForceType;

// Smallest damping (N·s/m or 1/s, per force type) a spring row is computed with.
inline constexpr Real kMinRowSpringDamping = Real(1e-6);

// Impedance curve of an ImpedanceSpring: d0 at zero violation, dmax from
// |x| >= width on, shaped by middle and power (power >= 1).
struct Impedance {
  Real d0 = 0;
  Real dmax = 0;
  Real width = 0;
  Real middle = 0;
  Real power = 0;

  // width < 0.001 or |dmax - d0| < 0.001: the curve is a constant.
  bool is_degenerate() const;
  // The impedance at violation x of a non-degenerate curve.
  Real evaluate(Real x) const;
};

Impedance impedance_of(const ForceDesc& force);

// Row parameters of a limit-like row for violation x (negative below a lower
// bound), row velocity v and step dt, with the given impulse bounds.
// `clamp_damping` raises the damping of acceleration-like springs to
// k·dt/2 - 2/dt.
UnilateralRowInfo row_params(const ForceDesc& force, Real x, Real v, Real dt, Real lower,
                             Real upper, bool clamp_damping);

}  // namespace kavelune_core
