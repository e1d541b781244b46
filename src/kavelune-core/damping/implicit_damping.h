#pragma once
// Implicitly integrated damping: each damping term is a row (a coefficient and
// a sparse Jacobian over dofs) that the solver adds to its mass group's mass
// matrix instead of turning it into a force. Rows are appended to flat arrays
// and filed per mass group through index-linked lists, so filing is O(1) and
// no per-group container exists; every array keeps its capacity.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kavel-utils/real.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core {

using kavel_utils::Real;

// The damping rows of one step, as compressed sparse rows over the dofs.
struct ImplicitDampingForces {
  static constexpr std::string_view kTypePath = type_paths::kImplicitDampingForces;

  std::vector<Real> dampings;
  std::vector<uint64_t> col_indices;
  std::vector<uint64_t> row_offsets{0};
  std::vector<Real> values;
  uint64_t n_cols = 0;

  std::size_t row_count() const { return dampings.size(); }
  void reset(uint64_t columns);
};

// One singly linked list of damping rows per mass group, in append order.
struct MassGroupToDampingForces {
  static constexpr std::string_view kTypePath = type_paths::kMassGroupToDampingForces;

  struct Head {
    int64_t first = -1;
    int64_t last = -1;
  };
  struct Node {
    uint64_t row = 0;
    int64_t next = -1;
  };
  std::vector<Head> heads;
  std::vector<Node> nodes;

  void reset(std::size_t num_mass_groups);
  void push(uint64_t mass_group, uint64_t row);

  template <class F>
  void for_each(uint64_t mass_group, F&& f) const {
    if (mass_group >= heads.size()) return;
    for (int64_t n = heads[mass_group].first; n != -1; n = nodes[static_cast<uint64_t>(n)].next) {
      f(nodes[static_cast<uint64_t>(n)].row);
    }
  }
};

// The damping Jacobian handed to push_damping_force. Only the single-dof form
// (tag 1) is stored by that operation.
struct DampingJacobian {
  uint32_t tag = 1;
  uint64_t dof = 0;
  Real coefficient = 0;

  static DampingJacobian single(uint64_t dof, Real coefficient) { return {1, dof, coefficient}; }
};

}  // namespace kavelune_core
