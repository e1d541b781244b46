#pragma once
// The records through which the contact stages exchange contacts.
//
// ContactData (world data) holds the contacts of the last detection run,
// grouped by collider pair, the per-contact row entries and the warm-start
// table, which alone carries over from one step to the next.
// ContactPipelineData (step workspace scratch) holds the row data derived
// from the contacts and what later stages of the same step fill in.
// Lists keep their capacity from step to step.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-broadphase/ordered_pair.h"
#include "kavelune-collision/flat_map.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/type_paths.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/collider.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/spatial.h"

namespace kavelune_collision {

using kavelune_broadphase::OrderedPair;
using kavelune_broadphase::OrderedPairHash;
using kavelune_core::Vec3;
using kavelune_core::model::ForceDesc;
using kavelune_core::model::ForceType;
using Index = std::uint64_t;
inline constexpr Index kNone = ~Index{0};

struct Contact {
  Index link_a = 0;  // a collider on a mocap body reports the world link 0
  Index link_b = 0;
  Index collider_a = 0;  // broad-phase pair order
  Index collider_b = 0;
  Vec3 normal = Vec3::UnitX();  // unit, from collider a toward collider b
  Vec3 point = Vec3::Zero();    // world
  Real depth = 0;               // signed distance minus margin; negative inside
  std::uint32_t feature_id = 0;
};

struct PairContacts {
  Index collider_a = 0;
  Index collider_b = 0;
  Index first = 0;  // index of the pair's first contact
  Index count = 0;
};

struct ContactEntry {
  Index has_friction = 0;
  Index friction_start = 0;
  Index friction_count = 0;
  Index has_torsional = 0;
  Index torsional_index = 0;
  Index has_rolling = 0;
  Index rolling_start = 0;
  Index rolling_count = 0;
  Index contact = 0;
  Index normal_row = 0;
};

struct ContactRowKey {
  Index collider_lo = 0;
  Index collider_hi = 0;
  std::uint32_t feature_id = 0;
  std::uint32_t row = 0;
  friend bool operator==(const ContactRowKey&, const ContactRowKey&) = default;
  // The key of local row `row` of a contact (its colliders must differ).
  static ContactRowKey of(const Contact& c, std::uint64_t row);
};

struct IndexHash {
  std::size_t operator()(Index v) const noexcept { return OrderedPairHash{}({v, 0}); }
};

struct ContactRowKeyHash {
  std::size_t operator()(const ContactRowKey& k) const noexcept {
    const std::uint64_t tail = (std::uint64_t(k.feature_id) << 32) | k.row;
    return OrderedPairHash{}({k.collider_lo ^ (tail * 0x9E3779B97F4A7C15ull), k.collider_hi});
  }
};

// Per collider, a singly linked list of the contacts it takes part in.
struct ColliderContactIndex {
  struct Node {
    Index contact = 0;
    Index next = kNone;
    friend bool operator==(const Node&, const Node&) = default;
  };
  struct Ends {
    Index head = 0;
    Index tail = 0;
    friend bool operator==(const Ends&, const Ends&) = default;
  };
  std::vector<Node> nodes;
  FlatMap<Index, Ends, IndexHash> heads;

  void push(Index collider, Index contact);
  void clear() {
    nodes.clear();
    heads.clear();
  }
};

struct NormalRow {
  ForceDesc force;
  Real normal_velocity = 0;  // normal · (v_b − v_a); negative approaching
};
struct FrictionDirection {
  Vec3 direction = Vec3::Zero();
  Real mu = 0;
  Real velocity = 0;  // direction · (v_b − v_a)
};
struct TorsionalRow {
  Vec3 axis = Vec3::Zero();  // the contact normal
  Real mu = 0;
};
struct RollingDirection {
  Vec3 direction = Vec3::Zero();
  Real mu = 0;
};

enum class ContactRowKind : std::uint8_t { Normal = 0, Tangent = 1, Torsion = 2, Rolling = 3 };

struct ContactConstraintRow {
  Index constraint_index = 0;  // among the plug-in's rows, push order
  Index entry = 0;
  Index sub_index = 0;  // local row within the entry
  ContactRowKind kind = ContactRowKind::Normal;
};

// Conveyor surface velocities, written by the conveyor stage and consumed by
// the contact rows: per (link, contact) a range of (dof, velocity) records.
struct SurfaceVelocities {
  struct Record {
    Index dof = 0;
    Vec3 velocity = Vec3::Zero();
  };
  struct Range {
    Index first = 0;
    Index count = 0;
    Index articulation = kNone;
  };
  struct KeyHash {
    std::size_t operator()(const std::pair<Index, Index>& k) const noexcept {
      return OrderedPairHash{}({k.first, k.second});
    }
  };
  std::vector<Record> records;
  FlatMap<std::pair<Index, Index>, Range, KeyHash> ranges;

  void clear() {
    records.clear();
    ranges.clear();
  }
};

struct ContactData {
  static constexpr std::string_view kTypePath = type_paths::kContactData;

  std::vector<Contact> contacts;
  std::vector<ContactEntry> entries;
  std::vector<Index> entry_of_contact;  // kNone: the contact has no rows
  FlatMap<OrderedPair, PairContacts, OrderedPairHash> pair_map;
  FlatMap<ContactRowKey, Real, ContactRowKeyHash> warm_start;
  Index num_friction_rows = 0;
  Index num_torsional_rows = 0;
  Index num_rolling_rows = 0;

  // Empties everything of the last detection run; the warm starts stay.
  void clear_detection();
};

struct ContactPipelineData {
  static constexpr std::string_view kTypePath = type_paths::kContactPipelineData;

  std::vector<NormalRow> normal_rows;
  std::vector<FrictionDirection> friction_dirs;
  std::vector<TorsionalRow> torsional_rows;
  std::vector<RollingDirection> rolling_dirs;
  ColliderContactIndex collider_contacts;
  std::vector<ContactConstraintRow> constraint_rows;
  SurfaceVelocities surface_velocities;
  std::vector<Vec3> contact_forces;   // per entry, world, N
  std::vector<Vec3> contact_torques;  // per entry, world, N·m

  void clear();
};

// The direction of local row k of an entry: 0 the normal, then the sliding
// directions, the torsional axis and the rolling directions. Past the last
// row is fatal.
Vec3 row_direction(const ContactEntry& entry, std::uint64_t k, std::span<const Contact> contacts,
                   const ContactPipelineData& pipeline);

// What build_pipeline_data reads besides the two records.
struct PipelineInputs {
  const kavelune_core::model::LowPhyScene& scene;
  const kavelune_core::data::LinkKinematics& links;
  const kavelune_core::data::GlobalTransforms& transforms;
  FrictionModel friction;
  const kavelune_core::model::Options& options;
  const kavelune_core::model::PhysMaterials& materials;
  kavel_utils::WorkspacePool& pool;
};

// Rebuilds the entries of `data` and every list of `pipeline` from the
// contacts: gap, material, velocities, retention and friction directions.
void build_pipeline_data(ContactData& data, ContactPipelineData& pipeline,
                         const PipelineInputs& in);

// Material mixing of two force models with weight w toward b.
ForceDesc mix_force(const ForceDesc& a, const ForceDesc& b, Real w);

}  // namespace kavelune_collision
