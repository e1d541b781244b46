#pragma once
// Solid voxels of a closed mesh (ray parity along z per column) and the
// exact Euclidean distance transform used by the concavity measure.

#include <cstdint>
#include <vector>

#include "convex-decomposer/decomposer.h"

namespace convex_decomposer {

struct VoxelGrid {
  Vec3 origin{};  // centre of voxel (0, 0, 0)
  double h = 1;   // voxel size
  int n[3] = {0, 0, 0};
  std::vector<std::uint8_t> solid;

  std::size_t index(int x, int y, int z) const {
    return (std::size_t(z) * n[1] + y) * std::size_t(n[0]) + x;
  }
  Vec3 center(int x, int y, int z) const {
    return {origin[0] + x * h, origin[1] + y * h, origin[2] + z * h};
  }
};

// `resolution` cells along the longest side of the box, one empty cell of
// padding around it.
VoxelGrid voxelize(const TriMesh& mesh, int resolution);

// Squared distances (in voxels) from every cell of an nx x ny x nz block to
// the nearest cell marked in `inside`; a block with no marked cell gives a
// large value everywhere.
void squared_distance_transform(const std::vector<std::uint8_t>& inside, const int n[3],
                                std::vector<float>& out);

}  // namespace convex_decomposer
