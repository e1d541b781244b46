#pragma once
// Merging an included scene file's world into the world being loaded.
//
// An include is first composed along the chain of includes from the root
// (names joined with "/", poses in the root frame, take-over switches
// ANDed); the included world then gets the suffix "/" + that name on every
// name, is moved to the composed pose, hands over the settings the switches
// select, and is merged into the target.

#include <expected>
#include <string>

#include "brevant-scene-descriptor/world.h"

namespace brevant_scene_descriptor {

// The include through which a root document is read: no name, identity
// pose, every switch on.
Include root_include(Path path);

// `child` as seen from the root: name parent + "/" + (child's name or the
// loaded world's name), pose parent x child, switches parent AND child.
Include compose_include(const Include& parent, const Include& child, const World& loaded);

// Suffixes, moves and merges `loaded` into `target`. Fails with "Failed to
// merge kvx: " and the cause: an asset key the target already holds with a
// different record, or the merged world's validation error.
std::expected<void, std::string> merge_included_kvx(World loaded, World& target,
                                                    const Include& effective);

}  // namespace brevant_scene_descriptor
