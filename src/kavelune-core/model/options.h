#pragma once
// Options: the simulation options of a compiled model. The step stages look
// them up every time they run, so a change between steps applies from the
// next step.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kavel-utils/real.h"
#include "kavelune-core/solver/kind.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::model {

using kavel_utils::Real;

// Scene override of every contact's force model.
struct ForceOverride {
  enum class Kind : std::uint8_t { Hard, ForceSpring, AccelerationSpring, Impedance };
  Kind kind = Kind::Hard;
  std::array<Real, 2> params{};                  // (bounciness, erp) or (stiffness, damping)
  std::optional<std::array<Real, 2>> spring;     // Impedance: optional (stiffness, damping)
  std::optional<std::array<Real, 5>> impedance;  // Impedance: d0, dmax, width, middle, power
};

struct Options {
  static constexpr std::string_view kTypePath = type_paths::kOptions;

  std::uint64_t shape_axis = 2;
  std::uint64_t max_iterations = 100;
  Real relaxation = 1;  // handed to the solvers with the limit and tolerance
  Real solver_tolerance = Real(1e-6);
  SolverKind solver_kind = SolverKind::PGS;
  std::optional<std::array<Real, 3>> override_friction;
  std::optional<ForceOverride> override_contact_force;
  bool disable_constraints = false;
  bool disable_frictionloss = false;
  bool disable_limit = false;
  bool disable_damping = false;
  bool disable_contacts = false;
  bool safty_damping_clamp = false;
  Real timestep = Real(0.002);                                       // seconds per step
  std::array<Real, 3> gravity{Real(-0.0), Real(-0.0), Real(-9.81)};  // m/s^2, world frame
  bool disable_gravity = false;
};

// A world's own gravity, replacing the options' gravity for that world.
struct GravityOverride {
  static constexpr std::string_view kTypePath = type_paths::kGravityOverride;
  std::array<Real, 3> gravity{};
};

}  // namespace kavelune_core::model
