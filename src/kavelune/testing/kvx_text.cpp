#include "kavelune/testing/kvx_text.h"

#include <fmt/format.h>

namespace kavelune::testing {

std::string simulate_option_json(double timestep, std::string_view solver) {
  return fmt::format(
      R"({{"timestep": {}, "constraint_solver_iterations": 100,
          "constraint_solver_tolerance": 1e-8, "friction_model": 4, "solver_type": "{}",
          "disable_constraints": false, "disable_contacts": false, "disable_actuators": false,
          "disable_frictionloss": false, "disable_equality": false, "disable_limit": false,
          "disable_damping": false, "disable_gravity": false, "safty_damping_clamp": true}})",
      timestep, solver);
}

std::string world_json(std::string_view hierarchy, double timestep, std::string_view extra) {
  return fmt::format(R"({{"simulate_option": {}, "hierarchy": {}{}{}}})",
                     simulate_option_json(timestep), hierarchy, extra.empty() ? "" : ", ", extra);
}

}  // namespace kavelune::testing
