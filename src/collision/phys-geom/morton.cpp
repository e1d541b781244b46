#include "collision/phys-geom/morton.h"

namespace phys_geom {

std::optional<std::uint64_t> morton_key_from_point(const Aabb3& root, std::uint8_t depth,
                                                   const Vec3f& p) {
  return morton_octree::MortonKey::from_point(to_morton_box(root), depth, p);
}

std::expected<Aabb3, MortonOctreeError> morton_cell_bounds(const Aabb3& root, std::uint8_t depth,
                                                           std::uint64_t key, std::uint8_t level) {
  auto box = morton_octree::MortonKey::cell_bounds(to_morton_box(root), depth, {key, level});
  if (!box) return std::unexpected(box.error());
  return from_morton_box(*box);
}

}  // namespace phys_geom
