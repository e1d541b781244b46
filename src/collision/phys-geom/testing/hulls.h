#pragma once
// Hulls for tests and benchmarks, built the way mesh cooking builds them:
// cloud -> quickhull -> triangle fans -> four-lane hull.

#include <vector>

#include "collision/phys-geom/convex_hull.h"
#include "collision/phys-geom/hull_wide.h"
#include "kavel-utils/fatal.h"

namespace phys_geom::testing {

inline ConvexHullWide cooked_hull(const std::vector<Point3d>& pts) {
  const auto hull = ConvexHull::from_points(pts, pts.size(), QuickHullOptions{});
  if (!hull) kavel_utils::fatal("test hull failed");
  const HullTriangles tris = ConvexHull::build_faces(*hull);
  auto wide = ConvexHullWide::from_hull(tris.vertices, tris.triangles);
  if (!wide) kavel_utils::fatal("test hull failed");
  return *wide;
}

// The cube [-h, h]^3 with corner i at (i&1 ? h : -h, i&2 ? h : -h, i&4 ? h : -h).
inline ConvexHullWide cube_hull(double h = 0.5) {
  std::vector<Point3d> c;
  for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  return cooked_hull(c);
}

}  // namespace phys_geom::testing
