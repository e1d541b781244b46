#pragma once
// kavelune-equality: equality constraints, soft bilateral rows that hold a
// point of one body on a point of another (connect), a whole relative pose
// (weld) or one joint's position on a polynomial of another's (joint).
//
// Every name is resolved at compile time: bodies to low-level entities with
// anchors in their carrier's frame, joints to low-level joints with their
// reference positions. The per-world part is an on/off switch for each
// connect and weld and one warm-start slot per row.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kavel-utils/real.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/constraint/row_slots.h"
#include "kavelune-core/model/constraint.h"

namespace kavelune_equality {

using kavel_utils::Real;
using Index = std::uint64_t;

// A low-level body: a link (0 is the world) or a mocap body.
struct Entity {
  enum class Tag : std::uint64_t { Link = 0, Mocap = 1 };
  Tag tag = Tag::Link;
  Index index = 0;

  static Entity link(Index i) { return {Tag::Link, i}; }
  static Entity mocap(Index i) { return {Tag::Mocap, i}; }
  bool is_moving_link() const { return tag == Tag::Link && index != 0; }
};

struct LowEqualityConnect {
  Entity entity_a, entity_b;
  kavelune_core::model::ForceDesc force_model;
  std::array<float, 3> anchor_a{}, anchor_b{};
  bool active = false;
};

struct LowEqualityWeld {
  Entity entity_a, entity_b;
  kavelune_core::model::ForceDesc force_model;
  std::array<float, 4> relative_rotation{0, 0, 0, 1};  // x, y, z, w: b relative to a
  std::array<float, 3> anchor_a{}, anchor_b{};
  float torque_scale = 1;
  bool active = false;
};

struct LowEqualityJoint {
  std::optional<Index> joint_b;
  kavelune_core::model::ForceDesc force_model;
  Index joint_a = 0;
  std::array<float, 5> polycoeff{};
  bool active = false;
  float ref_a = 0, ref_b = 0;  // the joints' reference positions
};

struct EqualityModel {
  static constexpr std::string_view kTypePath = "kavelune_equality::low::model::EqualityModel";
  std::vector<LowEqualityConnect> connects;
  std::vector<LowEqualityWeld> welds;
  std::vector<LowEqualityJoint> joints;
  bool enabled = false;

  void world_data_for(const kavelune_core::AnySet& model,
                      std::vector<std::unique_ptr<kavelune_core::Component>>& out) const;
};

using EqualityRowState = kavelune_core::RowSlot;

struct EqualityConstraintData {
  static constexpr std::string_view kTypePath =
      "kavelune_equality::low::constraint::EqualityConstraintData";
  std::vector<std::uint8_t> connect_active;
  std::vector<std::uint8_t> weld_active;
  std::vector<EqualityRowState> connect_rows;  // 3 per connect
  std::vector<EqualityRowState> weld_rows;     // 6 per weld
  std::vector<EqualityRowState> joint_rows;    // 1 per joint equality

  static EqualityConstraintData make(const EqualityModel& model);
};

}  // namespace kavelune_equality
