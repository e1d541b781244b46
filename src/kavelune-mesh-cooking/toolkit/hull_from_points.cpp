#include "kavelune-mesh-cooking/toolkit/hull_from_points.h"

#include "collision/phys-geom/convex_hull.h"

namespace kavelune_mesh_cooking {

std::expected<PointHull, std::string> hull_from_points(
    std::span<const brevant_scene_descriptor::Vec3f> points,
    const std::optional<brevant_scene_descriptor::Vec3f>& scale) {
  using phys_geom::ConvexHull;
  qchull::QuickHullOptions options;
  options.distance_tolerance = 2.220446049250313e-13;
  options.angle_tolerance = 2.220446049250313e-13;
  options.min_height = 2.220446049250313e-13;
  options.outside_tolerance = 2.220446049250313e-13;
  options.max_faces = 8191;
  options.auto_tolerance = true;
  options.expand_limited_hull = false;
  options.center_points = false;

  std::vector<phys_geom::Point3d> pts;
  pts.reserve(points.size());
  for (const auto& p : points) {
    if (scale) {
      pts.push_back(
          {double(p[0] * (*scale)[0]), double(p[1] * (*scale)[1]), double(p[2] * (*scale)[2])});
    } else {
      pts.push_back({double(p[0]), double(p[1]), double(p[2])});
    }
  }
  // A fatal error inside the builder must not escape a cooking step: it is
  // reported like any other failure and nothing of the attempt survives.
  try {
    std::vector<phys_geom::Point3d> welded = ConvexHull::weld_points(std::move(pts));
    const phys_geom::CollectedPoints collected =
        ConvexHull::collect_points(welded, welded.size(), options);
    std::optional<ConvexHull> hull =
        ConvexHull::from_points(collected.points, collected.points.size(), options);
    if (!hull) return std::unexpected(std::string("convex hull construction failed: Degenerate"));
    phys_geom::HullTriangles tri = ConvexHull::build_faces(*hull);
    return PointHull{std::move(tri.vertices), std::move(tri.triangles), hull->status};
  } catch (const std::exception&) {
    return std::unexpected(std::string("convex hull construction panicked"));
  }
}

std::vector<std::array<std::uint32_t, 3>> index_triples(std::span<const std::uint32_t> flat) {
  std::vector<std::array<std::uint32_t, 3>> out;
  out.reserve(flat.size() / 3);
  for (std::size_t i = 0; i + 3 <= flat.size(); i += 3)
    out.push_back({flat[i], flat[i + 1], flat[i + 2]});
  return out;
}

}  // namespace kavelune_mesh_cooking
