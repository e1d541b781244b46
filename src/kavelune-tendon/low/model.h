#pragma once
// kavelune-tendon: fixed tendons over one-dof joints. A tendon's length is
// Σ weight · q over its nodes and its rate the same sum of velocities; its
// Jacobian row is the node weights. Limits and friction loss become
// constraint rows, springs and limit springs explicit forces, dampers
// implicit damping terms. Each tendon's records are appended in tendon order.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kavel-utils/real.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/constraint/row_slots.h"
#include "kavelune-core/model/constraint.h"

namespace kavelune_tendon {

using kavel_utils::Real;
using Index = std::uint64_t;

struct DofTendonNode {
  Index dof_pos_index = 0;
  Index dof_vel_index = 0;
  Real weight = 0;
};

struct DofTendon {
  std::vector<DofTendonNode> nodes;  // ascending dof_vel_index
  // The same nodes as Jacobian entries (dof_vel_index, weight), made once at
  // compile so that no step builds them.
  std::vector<kavelune_core::JacobianEntry> entries;
};

struct TendonLimitConstraint {
  Index tendon_index = 0;
  Real lower = 0, upper = 0;
  kavelune_core::model::ForceDesc limit_force;
};
struct TendonFrictionlossConstraint {
  Index tendon_index = 0;
  Real frictionloss = 0, damping = 0, impedance = 0;
};
struct TendonSpring {
  Index tendon_index = 0;
  Real target_length = 0, stiffness = 0;
};
struct TendonDamper {
  Index tendon_index = 0;
  Real damping = 0;
};
// A limit whose force model is a pure stiffness: an explicit force.
struct TendonLimitSpring {
  Index tendon_index = 0;
  Real lower = 0, upper = 0, stiffness = 0;
};

struct TendonModel {
  static constexpr std::string_view kTypePath = "kavelune_tendon::low::model::TendonModel";
  std::vector<DofTendon> dof_tendons;
  std::vector<TendonLimitConstraint> tendon_limits;
  std::vector<TendonFrictionlossConstraint> tendon_frictionloss_constraints;
  std::vector<TendonSpring> tendon_springs;
  std::vector<TendonDamper> tendon_dampers;
  std::vector<TendonLimitSpring> tendon_limit_springs;

  const DofTendon& tendon(Index t) const;
  std::span<const kavelune_core::JacobianEntry> jacobian(Index t) const {
    return tendon(t).entries;
  }
  void world_data_for(const kavelune_core::AnySet& model,
                      std::vector<std::unique_ptr<kavelune_core::Component>>& out) const;
};

struct ApparentTendonModel {
  static constexpr std::string_view kTypePath = "kavelune_tendon::model::ApparentTendonModel";
  struct Entry {
    std::optional<std::string> name;
    Index tendon_index = 0;
  };
  std::vector<Entry> tendons;
  std::unordered_map<std::string, Index> name_to_index;  // a later tendon of a name wins
};

struct TendonKinematics {
  static constexpr std::string_view kTypePath = "kavelune_tendon::low::data::TendonKinematics";
  std::vector<Real> lengths;
  std::vector<Real> velocities;
};

using TendonConstraintState = kavelune_core::RowSlot;

struct TendonConstraintData {
  static constexpr std::string_view kTypePath = "kavelune_tendon::low::data::TendonConstraintData";
  std::vector<TendonConstraintState> limit_states;         // per tendon_limits record
  std::vector<TendonConstraintState> frictionloss_states;  // per friction-loss record
};

}  // namespace kavelune_tendon
