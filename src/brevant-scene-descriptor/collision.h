#pragma once
// Collision filtering: per-geometry masks and the world's ignored link pairs.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/reflect/schema.h"

namespace brevant_scene_descriptor {

struct CollisionMask {
  std::uint32_t collide_group = 1;
  std::uint32_t collide_with = 1;

  static CollisionMask collide_with_all() { return {1, 0xffffffffu}; }
  static CollisionMask non_collidable() { return {1, 0}; }
  bool operator==(const CollisionMask&) const = default;
};

struct CollisionIgnores {
  std::vector<std::array<std::string, 2>> link_pairs;
  bool operator==(const CollisionIgnores&) const = default;
};

KVX_RECORD(CollisionMask, KVX_REQ(collide_group), KVX_REQ(collide_with));
KVX_RECORD(CollisionIgnores, KVX_REQ(link_pairs));

}  // namespace brevant_scene_descriptor
