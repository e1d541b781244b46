#include "collision/phys-geom/morton.h"

#include <fmt/format.h>

#include <cmath>

namespace phys_geom {

std::string MortonOctreeError::message() const {
  switch (kind) {
    case MaxDepth:
      return fmt::format("Morton octree max depth {} exceeds {}", a, b);
    case KeyDepth:
      return fmt::format("Morton key depth {} exceeds max depth {}", a, b);
    case Prefix:
      return fmt::format("Morton prefix {:#x} does not fit depth {}", a, b);
    case DegenerateRoot:
      return "Morton octree root bound is degenerate";
    case NoLeaves:
      return "Morton octree must contain at least one leaf";
    case FirstStart:
      return fmt::format("first Morton leaf range starts at {}, expected 0", a);
    case Overlap:
      return fmt::format("Morton leaf ranges overlap: previous end {}, next start {}", a, b);
    case Gap:
      return fmt::format("Morton leaf ranges have a gap: previous end {}, next start {}", a, b);
    case LastEnd:
      return fmt::format("last Morton leaf range ends at {}, expected full domain end {}", a, b);
  }
  return "Morton octree error";
}

std::optional<std::uint64_t> morton_key_from_point(const Aabb3& root, std::uint8_t depth,
                                                   const Vec3f& p) {
  if (depth > kMortonMaxDepth) return std::nullopt;
  std::uint64_t cell[3];
  const double cells = std::ldexp(1.0, depth);
  for (int i = 0; i < 3; ++i) {
    // The bounds are inside; NaN is outside.
    if (!(p[i] >= root.min[i] && p[i] <= root.max[i])) return std::nullopt;
    const float q =
        std::floor((p[i] - root.min[i]) / (root.max[i] - root.min[i]) * static_cast<float>(cells));
    const double top = cells - 1;
    const double c = std::isnan(q) ? 0.0 : std::fmin(std::fmax(static_cast<double>(q), 0.0), top);
    cell[i] = static_cast<std::uint64_t>(c);
  }
  std::uint64_t key = 0;
  for (int level = depth - 1; level >= 0; --level) {
    key = (key << 3) | (((cell[0] >> level) & 1) << 2) | (((cell[1] >> level) & 1) << 1) |
          ((cell[2] >> level) & 1);
  }
  return key;
}

std::expected<Aabb3, MortonOctreeError> morton_cell_bounds(const Aabb3& root, std::uint8_t depth,
                                                           std::uint64_t key, std::uint8_t level) {
  for (int i = 0; i < 3; ++i) {
    if (!(root.max[i] - root.min[i] > 0)) {
      return std::unexpected(MortonOctreeError{MortonOctreeError::DegenerateRoot});
    }
  }
  if (depth > kMortonMaxDepth) {
    return std::unexpected(MortonOctreeError{MortonOctreeError::MaxDepth, depth, kMortonMaxDepth});
  }
  if (level > depth) {
    return std::unexpected(MortonOctreeError{MortonOctreeError::KeyDepth, level, depth});
  }
  if (3u * level < 64 && (key >> (3u * level)) != 0) {
    return std::unexpected(MortonOctreeError{MortonOctreeError::Prefix, key, level});
  }
  std::uint64_t ix = 0, iy = 0, iz = 0;
  for (int l = level - 1; l >= 0; --l) {
    const std::uint64_t t = (key >> (3 * l)) & 7;
    ix = (ix << 1) | ((t >> 2) & 1);
    iy = (iy << 1) | ((t >> 1) & 1);
    iz = (iz << 1) | (t & 1);
  }
  const float div = std::ldexp(1.0f, level);
  const std::uint64_t idx[3] = {ix, iy, iz};
  Aabb3 out;
  for (int i = 0; i < 3; ++i) {
    const float side = (root.max[i] - root.min[i]) / div;
    out.min[i] = root.min[i] + static_cast<float>(idx[i]) * side;
    out.max[i] = out.min[i] + side;
  }
  return out;
}

}  // namespace phys_geom
