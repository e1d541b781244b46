#pragma once
// Convex hull of a point set in double precision: quickhull on the half-edge
// mesh, merging nearly coplanar and concave neighbours as it goes so that the
// hull has polygonal faces.
//
// It always tries to return something usable: fewer than four points, or
// points without volume, are replaced by a thin box around them; a build
// stopped by the face limit is returned as is or, on request, expanded so that
// it encloses every point. The status tells the caller which happened.
//
// Pure function of its inputs: no global state, no threads; independent calls
// may run concurrently.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "collision/qchull/half_edge.h"

namespace qchull {

struct QuickHullOptions {
  // A neighbour is visible from the eye when the eye lies more than this above
  // its plane; also the base of the merge tolerance. Length units of the points.
  double distance_tolerance = 2.220446049250313e-13;
  // Present for callers; the builder does not read it.
  double angle_tolerance = 2.220446049250313e-13;
  // The fourth point of the first tetrahedron must lie at least this far from
  // the plane of the first three.
  double min_height = 2.220446049250313e-13;
  // A point joins a face's outside list only when it lies more than this above.
  double outside_tolerance = 2.220446049250313e-13;
  // Face limit; the build stops with FaceCountLimitHit when an iteration would exceed it.
  std::uint32_t max_faces = 8191;
  // Derive the three tolerances from the extent of the input.
  bool auto_tolerance = true;
  // After a face-limit stop, rebuild on the intersection points of expanded planes.
  bool expand_limited_hull = false;
  // Read only by the point collection of the single-precision hull.
  bool center_points = false;
};

enum class QuickHullStatus : std::uint8_t {
  Success = 0,
  PointCountLessThanFour = 1,
  VolumeTooSmall = 2,
  FaceCountLimitHit = 3,
};
std::string_view debug_name(QuickHullStatus s);

struct QuickHullOutput {
  std::optional<Point> center;  // always absent
  std::vector<Point> vertices;  // in increasing order of input index
  std::vector<std::uint32_t> face_offsets;
  std::vector<std::uint32_t> face_indices;  // counter-clockwise seen from outside
  std::vector<Point> face_normals;
  std::vector<double> face_distances;
  Point centroid{};
  double volume = 0;
  double surface = 0;  // twice the surface area
  QuickHullStatus status = QuickHullStatus::Success;
};

// Nothing when the build failed (a loop or horizon that does not close, fewer
// than four faces left, or a failed rebuild).
std::optional<QuickHullOutput> quick_hull(Points points, const QuickHullOptions& options);

// Tolerance derived from the extreme coordinates of the input.
double auto_epsilon(double mx, double my, double mz);

}  // namespace qchull
