#pragma once
// Operations that combine and reshape whole worlds: merging one world into
// another, renaming every name with a prefix or suffix, moving the root items
// by a rigid transform, cutting a world down to the subtree of one link, and
// the attach preparation that chains the last three.
//
// Renaming is one walk over the records: each record lists its name fields
// and the fields that refer to other items by name, and whether those names
// are asset names (catalogue keys or references to them). Renaming every
// name and every reference in the same walk keeps the references resolving.
//
// None of these operations can fail except where noted; a merge's only
// failure is the validation of the merged world, which leaves it merged.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "brevant-scene-descriptor/world.h"

namespace brevant_scene_descriptor {

enum class AffixMode : std::uint8_t { Prefix, Suffix };

// Rotation first (about the world origin), then translation. The rotation is
// used as given; callers normalise it.
struct RigidTransform {
  Quatf rotation;
  Vec3f translation;
};

// Appends the other world's hierarchy, actuators, constraints, collision
// exclusions, sensors and tendons; merges the asset catalogues keeping the
// target's entry on a key clash (and its skybox when set); fills the
// target's unset optional simulation options. Everything else of `other`
// (name, visual, free camera, statistic, keyframes, extension, compile
// options, source path) is dropped. Then validates the target.
std::expected<void, std::string> merge_no_conflict(World& target, World other);

// The checks a merged world must pass, in order, first failure returned:
// unique names, sound asset catalogues, consistent bodies and inertials.
std::expected<void, std::string> validate_merged_world(const World& world);

// Adds `affix` before (Prefix) or after (Suffix) every name of the world and
// every reference to a name; asset keys and references to assets too unless
// `keep_asset_names`. Absent names stay absent.
void apply_name_affix(World& world, AffixMode mode, std::string_view affix, bool keep_asset_names);

// Poses of the body roots and world-level items become transform x pose.
void transform_bodies(Hierarchy& hierarchy, const RigidTransform& transform);

// The first link named `name`, bodies in order, each depth first (a link
// before its children). World-level items are not searched.
Link* find_link(Hierarchy& hierarchy, std::string_view name);
const Link* find_link(const Hierarchy& hierarchy, std::string_view name);

// A hierarchy of one body: the whole body when `name` is its root link
// (free joint and mocap kept), else a fixed body rooted at a copy of the
// link's subtree. None when no link has the name.
std::optional<Hierarchy> subtree_at_link(const Hierarchy& hierarchy, std::string_view name);

// The subtree below the link `link_name` as a new world, with the items of
// the source that refer only into that subtree and keyframes cut to its
// coordinates. Fails with "Link '<name>' not found in the world <world>".
std::expected<World, std::string> extract_sub_world(const World& source,
                                                    std::string_view link_name);

// What to attach and how. The world is borrowed (read only, copied before
// any change) or owned.
struct AttachRequest {
  std::variant<World, const World*> world;
  std::optional<std::string> link_name;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  std::optional<RigidTransform> transform;
};

// Prepares the request's world for attaching: subtree extraction, prefix,
// suffix, transform, in that order, each option consumed as it runs. On
// success the request owns the prepared world. Only the extraction can fail.
std::expected<void, std::string> attach(AttachRequest& request);

}  // namespace brevant_scene_descriptor
