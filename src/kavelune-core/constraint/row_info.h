#pragma once
// Row records of the constraint buffers: what a plug-in says about one scalar
// constraint row besides its Jacobian. The solver input arrays carry the same
// fields (prefixed "uni_" / "eq_").

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "kavel-utils/real.h"

namespace kavelune_core {

using kavel_utils::Real;

// Friction link of a tangent row: its impulse is boxed by ±friction times the
// impulse of the normal row it belongs to. `present` is non-zero on friction
// rows only (the tag is kept as a number because the solver dump writes it).
//
// `directions` is the number of rows of the friction pyramid this row belongs
// to (1 for a row that stands alone, such as torsion). A pyramid spreads its
// n directions over half a turn; boxing each of them by the full μ would let
// them add up to μ Σ_k |cos(φ − kπ/n)| against a slide at azimuth φ (2.4 μ
// for n = 4). The solvers therefore scale μ per pyramid (`box_friction`,
// `cone_friction`) so that a slide along any of the pyramid's own
// directions meets exactly μ.
struct TangentFriction {
  uint64_t present = 0;
  uint64_t normal_jacobi_index = 0;
  Real friction = 0;
  uint32_t directions = 1;
  // The fraction of the row's velocity at the start of the step from which
  // the Newton solver measures the row's value (set by the contact rows);
  // the projected solvers aim the row at zero whatever it is.
  Real slip_carry = 0;

  static TangentFriction none() { return {}; }
  static TangentFriction of(uint64_t normal_row, Real mu, uint32_t directions = 1,
                            Real slip_carry = 0) {
    return {1, normal_row, mu, directions, slip_carry};
  }
  bool is_present() const { return present != 0; }
  // The box bound of this row in the projected solvers, per unit normal
  // impulse: μ / Σ_k |cos(kπ/n)|. Sliding along direction j saturates every
  // row not orthogonal to it, and their components along the slide add up
  // to μ; between two directions the polygon reaches μ / cos(π / 2n).
  Real box_friction() const { return friction * pyramid_box_scale(directions); }
  // The coefficient of this row in the elliptic cone of the Newton cost:
  // μ √(2/n). The n rows' tangent values have the squared norm (n/2) |v|²
  // whatever the slide's azimuth, so the cone gives exactly μ everywhere.
  Real cone_friction() const { return friction * pyramid_cone_scale(directions); }

  static Real pyramid_box_scale(uint32_t n) {
    if (n <= 1) return 1;
    if (n < kScaleTable) return scales().box[n];
    return box_scale_of(n);
  }
  static Real pyramid_cone_scale(uint32_t n) {
    if (n <= 1) return 1;
    if (n < kScaleTable) return scales().cone[n];
    return static_cast<Real>(std::sqrt(2.0 / n));
  }

 private:
  // Σ_k |cos(kπ/n)|: cot(π/2n) for even n, 1/sin(π/2n) for odd n.
  static Real box_scale_of(uint32_t n) {
    double sum = 0;
    for (uint32_t k = 0; k < n; ++k) sum += std::fabs(std::cos(k * std::numbers::pi / n));
    return static_cast<Real>(1 / sum);
  }
  // The scales of small pyramids, computed once: the solvers ask per row.
  static constexpr uint32_t kScaleTable = 16;
  struct ScaleTable {
    Real box[kScaleTable], cone[kScaleTable];
  };
  static const ScaleTable& scales() {
    static const ScaleTable table = [] {
      ScaleTable t{};
      for (uint32_t n = 0; n < kScaleTable; ++n) {
        t.box[n] = n <= 1 ? Real(1) : box_scale_of(n);
        t.cone[n] = n <= 1 ? Real(1) : static_cast<Real>(std::sqrt(2.0 / n));
      }
      return t;
    }();
    return table;
  }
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
