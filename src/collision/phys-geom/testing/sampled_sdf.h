#pragma once
// Signed-distance octrees sampled from a function, for tests and benchmarks:
// every leaf of a uniform octree holds the function at its eight corners
// (corner c at max x if c & 4, max y if c & 2, max z if c & 1).

#include <cstdint>
#include <vector>

#include "collision/phys-geom/morton.h"
#include "collision/phys-geom/sdf.h"
#include "kavel-utils/fatal.h"

namespace phys_geom::testing {

// The leaves of the uniform octree of `depth` levels over `root`.
template <class F>
std::vector<SdfLeaf> sampled_leaves(const Aabb3& root, std::uint8_t depth, F&& f) {
  std::vector<SdfLeaf> leaves;
  const std::uint64_t n = std::uint64_t{1} << (3 * depth);
  for (std::uint64_t key = 0; key < n; ++key) {
    const Aabb3 cell = *morton_cell_bounds(root, depth, key, depth);
    SdfLeaf leaf;
    leaf.key = key;
    leaf.level = depth;
    for (std::size_t c = 0; c < 8; ++c) {
      leaf.corners[c] = f((c & 4) ? cell.max[0] : cell.min[0], (c & 2) ? cell.max[1] : cell.min[1],
                          (c & 1) ? cell.max[2] : cell.min[2]);
    }
    leaves.push_back(leaf);
  }
  return leaves;
}

// The sphere of `radius` about the origin sampled over the cube [-half, half]^3.
inline SdfShape sampled_sphere(float radius, float half, std::uint8_t depth) {
  const Aabb3 root{{-half, -half, -half}, {half, half, half}};
  auto leaves = sampled_leaves(root, depth, [&](float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z) - radius;
  });
  auto shape = SdfShape::create(std::move(leaves), root, depth,
                                {{-radius, -radius, -radius}, {radius, radius, radius}});
  if (!shape) kavel_utils::fatal("test sdf failed");
  return std::move(*shape);
}

}  // namespace phys_geom::testing
