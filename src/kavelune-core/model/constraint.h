#pragma once
// Force model of a limit, tendon limit or contact: how a violation becomes
// row parameters of the constraint solver.

#include <array>
#include <cstdint>

#include "kavel-utils/real.h"

namespace kavelune_core::model {

using kavel_utils::Real;

enum class ForceType : std::uint32_t {
  Hard = 0,                // coeff: bounciness, erp
  ForceSpring = 1,         // coeff: stiffness k, damping b
  AccelerationSpring = 2,  // coeff: stiffness k, damping b
  ImpedanceSpring = 3,     // coeff: k, b, then d0, dmax, width, middle, power
};

struct ForceDesc {
  ForceType force_type = ForceType::Hard;
  std::array<Real, 7> coeff{};
  friend bool operator==(const ForceDesc&, const ForceDesc&) = default;
};

}  // namespace kavelune_core::model
