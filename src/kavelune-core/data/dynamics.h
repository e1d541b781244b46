#pragma once
// Forces applied to a world from outside the simulation, accumulated until
// the end of the step (ClearAccumulatedForce), so an applied force acts for
// exactly one step.

#include <span>
#include <string_view>
#include <vector>

#include "kavelune-core/spatial.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::data {

struct DynamicsData {
  static constexpr std::string_view kTypePath = type_paths::kDynamicsData;
  std::vector<Vec6> link_forces;        // per link, (torque; force) in the link frame
  std::vector<Real> dof_forces;         // per dof
  std::vector<Real> dof_accelerations;  // per dof
  bool changed = false;                 // a link force was added since the last clear

  static DynamicsData make(std::size_t links, std::size_t dofs);
  // Adds component-wise; a link index at or past the link count is fatal and
  // changes nothing.
  void add_link_force(std::size_t link, const Vec6& force);
};

}  // namespace kavelune_core::data
