#pragma once
// Convex hull of a point cloud in single precision, for mesh cooking: weld
// near-duplicates, optionally centre, run the double-precision quickhull, and
// convert the result to vertices, face planes, polygon faces and mass
// properties; `build_faces` fans the polygons into a triangle list.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "collision/qchull/quick_hull.h"

namespace phys_geom {

using qchull::QuickHullOptions;
using qchull::QuickHullStatus;
using Point3d = std::array<double, 3>;

struct CollectedPoints {
  std::vector<Point3d> points;
  bool centered = false;
  std::array<float, 3> center_offset{};  // subtracted centre, zero when not centred
};

struct FacePlane {
  std::array<float, 3> point{};   // mean of the face's vertices
  std::array<float, 3> normal{};  // unit, outward
  float offset = 0;               // normal . first vertex of the face
};

struct HullTriangles {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::uint32_t> triangles;  // three per triangle, counter-clockwise from outside
};

struct ConvexHull {
  std::vector<std::array<float, 3>> vertices;
  std::vector<FacePlane> planes;
  std::vector<std::uint32_t> face_offsets;
  std::vector<std::uint32_t> face_indices;  // counter-clockwise from outside
  std::optional<std::array<float, 3>> center;
  std::array<float, 3> centroid{};
  float volume = 0;
  float surface = 0;  // twice the surface area
  QuickHullStatus status = QuickHullStatus::Success;

  // Merges points that fall into one cell of a grid of spacing 1e-7 x the
  // bounding-box diagonal into the first of them; input order is kept.
  static std::vector<Point3d> weld_points(std::vector<Point3d> points);
  static CollectedPoints collect_points(const std::vector<Point3d>& points, std::size_t count,
                                        const QuickHullOptions& options);
  // Nothing exactly when quickhull fails; degenerate input still gives a box hull.
  static std::optional<ConvexHull> from_points(const std::vector<Point3d>& points,
                                               std::size_t count, const QuickHullOptions& options);
  static HullTriangles build_faces(const ConvexHull& hull);

  std::span<const std::uint32_t> face(std::size_t f) const;
};

}  // namespace phys_geom
