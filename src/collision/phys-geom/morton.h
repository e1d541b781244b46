#pragma once
// The Morton key operations the SDF shape needs: a point's key at a depth and
// a key's cell box, with the octree's error texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "collision/phys-geom/aabb3.h"

namespace phys_geom {

inline constexpr std::uint8_t kMortonMaxDepth = 21;

struct MortonOctreeError {
  enum Kind : std::uint8_t {
    MaxDepth,
    KeyDepth,
    Prefix,
    DegenerateRoot,
    NoLeaves,
    FirstStart,
    Overlap,
    Gap,
    LastEnd,
  } kind = DegenerateRoot;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::string message() const;
};

// Three bits per level (x in bit 2, y in bit 1, z in bit 0), coarsest first.
std::optional<std::uint64_t> morton_key_from_point(const Aabb3& root, std::uint8_t depth,
                                                   const Vec3f& p);
std::expected<Aabb3, MortonOctreeError> morton_cell_bounds(const Aabb3& root, std::uint8_t depth,
                                                           std::uint64_t key, std::uint8_t level);

}  // namespace phys_geom
