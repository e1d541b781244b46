#pragma once
// Parts of a decomposition and their evaluation: the exact hull of the
// clipped input triangles and the concavity measured against the part's
// voxel distance field.

#include <optional>
#include <vector>

#include "convex-decomposer/decomposer.h"
#include "convex-decomposer/voxel_grid.h"

namespace convex_decomposer {

struct Plane {
  Vec3 n{};      // unit
  double d = 0;  // the kept side is n . x <= d
};

// One convex region of space (the intersection of half-spaces) and the input
// triangles that reach into it.
struct Region {
  std::vector<Plane> planes;
  std::vector<int> tris;
};

struct Hull {
  std::vector<Vec3> vertices;
  std::vector<Tri> triangles;  // outward
};

// A part is the solid inside the union of its regions (one region until
// parts are merged).
struct Part {
  std::vector<Region> regions;
  Hull hull;
  std::vector<Vec3> points;  // clipped triangle corners
  double concavity = 0;
  bool empty = true;  // fewer than four points: nothing to keep
  bool final = false;
};

struct Context {
  const TriMesh& mesh;
  const Params& params;
  VoxelGrid grid;
  double tolerance = 0;  // what the voxel measure cannot resolve
};

// Clips, hulls and measures a part whose regions are set.
void evaluate(const Context& ctx, Part& part);

// The part's single region cut by a plane: the kept side of `plane` and of
// its opposite. Each child is evaluated.
std::pair<Part, Part> cut(const Context& ctx, const Part& part, const Plane& plane);

// Convex hull of points; empty when they span no volume.
Hull hull_of(const std::vector<Vec3>& points);

}  // namespace convex_decomposer
