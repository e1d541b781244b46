#pragma once
// Row records of the constraint buffers: what a plug-in says about one scalar
// constraint row besides its Jacobian. The solver input arrays carry the same
// fields (prefixed "uni_" / "eq_").

#include <cstdint>
#include <limits>

#include "kavel-utils/real.h"

namespace kavelune_core {

using kavel_utils::Real;

// Friction link of a tangent row: its impulse is boxed by ±friction times the
// impulse of the normal row it belongs to. `present` is non-zero on friction
// rows only (the tag is kept as a number because the solver dump writes it).
struct TangentFriction {
  uint64_t present = 0;
  uint64_t normal_jacobi_index = 0;
  Real friction = 0;

  static TangentFriction none() { return {}; }
  static TangentFriction of(uint64_t normal_row, Real mu) { return {1, normal_row, mu}; }
  bool is_present() const { return present != 0; }
};

struct UnilateralRowInfo {
  TangentFriction tangent_friction;
  Real bounciness = 0;          // restitution factor
  Real inv_eff_mass_scale = 1;  // factor on the row's Delassus diagonal
  Real inv_eff_mass_add = 0;    // added to that diagonal after scaling
  Real position_error = 0;      // added to the right-hand side (velocity units)
  Real lambda_lower_bound = -std::numeric_limits<Real>::infinity();
  Real lambda_upper_bound = std::numeric_limits<Real>::infinity();
};

struct EqualityRowInfo {
  Real inv_eff_mass_scale = 1;
  Real inv_eff_mass_add = 0;
  Real position_error = 0;
};

}  // namespace kavelune_core
