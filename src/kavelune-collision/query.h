#pragma once
// Read-only questions about one world's contacts after a step, in terms of
// geoms and links. Contacts are stored per low-level collider; a GeomMap
// (built from the high-level model's tables) maps between the two.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-collision/data.h"
#include "kavelune-core/anyset.h"

namespace kavelune_hl {
struct ApparentModel;
}

namespace kavelune_collision {

struct GeomMap {
  // Per geom its colliders [first, first + count).
  std::span<const std::pair<Index, Index>> geom_colliders;
  // Per collider its geom, kNone for a collider of no geom.
  std::span<const Index> collider_geom;
  // Per geom the link that owns it, nothing when the owner is no link.
  std::span<const std::optional<Index>> geom_link;
};

// The high-level model's geom and collider tables in the form the queries
// read, made once per model by the contact builder.
struct GeomQueryTables {
  static constexpr std::string_view kTypePath = "kavelune_collision::query::GeomQueryTables";
  std::vector<std::pair<Index, Index>> geom_colliders;
  std::vector<Index> collider_geom;
  std::vector<std::optional<Index>> geom_link;

  static GeomQueryTables of(const kavelune_hl::ApparentModel& model);
  GeomMap map() const { return {geom_colliders, collider_geom, geom_link}; }
};

// The model's geom map (fatal "Type not found" without the tables).
GeomMap geom_map(const kavelune_core::AnySet& model);

struct QueryError {
  std::string message;
};

// Whether any collider of geom a had contacts with one of geom b in the last
// step (within the margin). The same geom twice finds no pair. A geom index
// at or above the geom count is an error.
std::expected<bool, QueryError> is_colliding(const GeomMap& map, const kavelune_core::AnySet& world,
                                             Index geom_a, Index geom_b);

// The number of contact records of the last step.
std::uint64_t num_contacts(const kavelune_core::AnySet& world);

// The geoms touching geom g in the last step that ran with the contacting-
// geoms report on: distinct, ascending, g itself and colliders of no geom
// left out. Empty when the report part is absent.
std::expected<void, QueryError> contacting_geoms(const GeomMap& map,
                                                 const kavelune_core::AnySet& world, Index g,
                                                 std::vector<Index>& out);

// Per requested link six values [fx, fy, fz, tx, ty, tz]: the net contact
// force (N, world) and moment about the link's centre of mass (N·m, world)
// of the last step that ran with the force report on; zeros otherwise. Link
// inertias and poses come from the world (inertias fall back to the model).
// `out` must hold 6 · links.size() values; a link index past the scene's
// links is an error.
std::expected<void, QueryError> link_net_contact_forces(const GeomMap& map,
                                                        const kavelune_core::AnySet& model,
                                                        const kavelune_core::AnySet& world,
                                                        std::span<const Index> links,
                                                        std::span<Real> out);

}  // namespace kavelune_collision
