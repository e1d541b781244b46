#pragma once
// The Morton key operations the SDF shape needs, on the geometry layer's box:
// a point's key at a depth and a key's cell box. The keys, their checks and
// their error texts are those of the morton-octree library.

#include <cstdint>
#include <expected>
#include <optional>

#include "collision/phys-geom/aabb3.h"
#include "morton-octree/morton_key.h"

namespace phys_geom {

inline constexpr std::uint8_t kMortonMaxDepth = morton_octree::kMaxMortonDepth;
using MortonOctreeError = morton_octree::MortonOctreeError;

inline morton_octree::Box3 to_morton_box(const Aabb3& b) {
  return {b.min, b.max};
}
inline Aabb3 from_morton_box(const morton_octree::Box3& b) {
  return {b.min, b.max};
}

// Three bits per level (x in bit 2, y in bit 1, z in bit 0), coarsest first.
std::optional<std::uint64_t> morton_key_from_point(const Aabb3& root, std::uint8_t depth,
                                                   const Vec3f& p);
std::expected<Aabb3, MortonOctreeError> morton_cell_bounds(const Aabb3& root, std::uint8_t depth,
                                                           std::uint64_t key, std::uint8_t level);

}  // namespace phys_geom
