#include "collision/phys-geom/convex_hull.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include "kavel-utils/fatal.h"

namespace phys_geom {

namespace {

// Round half away from zero, then saturate into i64 (NaN becomes 0).
std::int64_t grid_coord(double v) {
  const double r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.223372036854775808e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

struct KeyHash {
  std::size_t operator()(const std::array<std::int64_t, 3>& k) const {
    std::uint64_t h = 1469598103934665603ull;
    for (std::int64_t v : k) {
      h ^= static_cast<std::uint64_t>(v);
      h *= 1099511628211ull;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};

}  // namespace

std::vector<Point3d> ConvexHull::weld_points(std::vector<Point3d> points) {
  if (points.size() <= 1) return points;
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const Point3d& p : points) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::fmin(lo[i], p[i]);
      hi[i] = std::fmax(hi[i], p[i]);
    }
  }
  double d2 = 0;
  for (int i = 0; i < 3; ++i) d2 += (hi[i] - lo[i]) * (hi[i] - lo[i]);
  if (d2 == 0) return {points.front()};
  const double scale = 1.0 / (std::sqrt(d2) * 1e-7);
  std::unordered_set<std::array<std::int64_t, 3>, KeyHash> seen;
  seen.reserve(points.size());
  std::vector<Point3d> out;
  out.reserve(points.size());
  for (const Point3d& p : points) {
    const std::array<std::int64_t, 3> key{grid_coord(p[0] * scale), grid_coord(p[1] * scale),
                                          grid_coord(p[2] * scale)};
    if (seen.insert(key).second) out.push_back(p);
  }
  return out;
}

CollectedPoints ConvexHull::collect_points(const std::vector<Point3d>& points, std::size_t count,
                                           const QuickHullOptions& options) {
  const std::size_t n = std::min(count, points.size());
  CollectedPoints out;
  out.points.assign(points.begin(), points.begin() + static_cast<long>(n));
  if (!options.center_points || n == 0) return out;
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const Point3d& p : out.points) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::fmin(lo[i], p[i]);
      hi[i] = std::fmax(hi[i], p[i]);
    }
  }
  for (int i = 0; i < 3; ++i) {
    out.center_offset[static_cast<std::size_t>(i)] = static_cast<float>((lo[i] + hi[i]) / 2);
  }
  for (Point3d& p : out.points) {
    for (int i = 0; i < 3; ++i)
      p[i] -= static_cast<double>(out.center_offset[static_cast<std::size_t>(i)]);
  }
  out.centered = true;
  return out;
}

std::span<const std::uint32_t> ConvexHull::face(std::size_t f) const {
  kavel_utils::check_index(f, face_offsets.size(), "hull face");
  const std::size_t b = face_offsets[f];
  const std::size_t e = f + 1 < face_offsets.size() ? face_offsets[f + 1] : face_indices.size();
  if (b > e || e > face_indices.size()) {
    kavel_utils::fatal("slice index starts at {} but ends at {}", b, e);
  }
  return std::span<const std::uint32_t>(face_indices).subspan(b, e - b);
}

std::optional<ConvexHull> ConvexHull::from_points(const std::vector<Point3d>& points,
                                                  std::size_t count,
                                                  const QuickHullOptions& options) {
  const std::size_t n = std::min(count, points.size());
  const auto out = qchull::quick_hull(std::span<const Point3d>(points.data(), n), options);
  if (!out) return std::nullopt;
  ConvexHull hull;
  hull.vertices.reserve(out->vertices.size());
  for (const Point3d& v : out->vertices) {
    hull.vertices.push_back(
        {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
  }
  hull.face_offsets = out->face_offsets;
  hull.face_indices = out->face_indices;
  for (std::size_t f = 0; f < hull.face_offsets.size(); ++f) {
    FacePlane plane;
    std::array<float, 3> sum{0, 0, 0};
    const auto idx = hull.face(f);
    for (std::uint32_t i : idx) {
      kavel_utils::check_index(i, hull.vertices.size(), "hull vertex");
      for (int c = 0; c < 3; ++c) sum[c] += hull.vertices[i][c];
    }
    for (int c = 0; c < 3; ++c) {
      plane.point[c] = sum[c] / static_cast<float>(idx.size());
      plane.normal[c] = static_cast<float>(out->face_normals[f][c]);
    }
    plane.offset = static_cast<float>(out->face_distances[f]);
    hull.planes.push_back(plane);
  }
  if (out->center) {
    hull.center = {static_cast<float>((*out->center)[0]), static_cast<float>((*out->center)[1]),
                   static_cast<float>((*out->center)[2])};
  }
  for (int c = 0; c < 3; ++c) hull.centroid[c] = static_cast<float>(out->centroid[c]);
  hull.volume = static_cast<float>(out->volume);
  hull.surface = static_cast<float>(out->surface);
  hull.status = out->status;
  return hull;
}

HullTriangles ConvexHull::build_faces(const ConvexHull& hull) {
  HullTriangles out;
  out.vertices = hull.vertices;
  for (std::size_t f = 0; f < hull.face_offsets.size(); ++f) {
    const auto idx = hull.face(f);
    if (idx.size() < 3) kavel_utils::check_index(2, idx.size(), "hull face vertex");
    for (std::size_t k = 2; k < idx.size(); ++k) {
      for (std::uint32_t i : {idx[0], idx[k - 1], idx[k]}) {
        kavel_utils::check_index(i, hull.vertices.size(), "hull vertex");
        out.triangles.push_back(i);
      }
    }
  }
  return out;
}

}  // namespace phys_geom
