#include "kavelune-mesh-cooking/toolkit/single_convex.h"

#include <cmath>
#include <expected>

#include "kavel-log/log.h"
#include "kavel-utils/text.h"
#include "kavelune-mesh-cooking/toolkit/hull_from_points.h"

namespace kavelune_mesh_cooking {
namespace {

constexpr const char* kTarget = "kavelune_mesh_cooking::toolkit::single_convex";
constexpr std::size_t kVertexLimit = 1000000;
constexpr float kMinExtent = 0.001f;
constexpr float kMargin = 0.0005f;

std::expected<CookedConvexHull, std::string> to_cooked_hull(PointHull hull) {
  auto cooked = CookedConvexHull::create(std::move(hull.vertices), index_triples(hull.indices));
  if (!cooked) return std::unexpected(cooked.error().message());
  return std::move(*cooked);
}

Vec3f scaled(const Vec3f& p, const std::optional<Vec3f>& s) {
  if (!s) return p;
  return Vec3f{{p[0] * (*s)[0], p[1] * (*s)[1], p[2] * (*s)[2]}};
}

void scaled_bounds(const CanonicalMesh& mesh, const std::optional<Vec3f>& scale, Vec3f& lo,
                   Vec3f& hi) {
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vec3f p = scaled(mesh.vertices[i], scale);
    for (int a = 0; a < 3; ++a) {
      lo[a] = i == 0 ? p[a] : std::min(lo[a], p[a]);
      hi[a] = i == 0 ? p[a] : std::max(hi[a], p[a]);
    }
  }
}

std::expected<CookedConvexHull, std::string> build_box_fallback_hull(
    const CanonicalMesh& mesh, const std::optional<Vec3f>& scale) {
  const std::string invalid =
      "mesh " + kavel_utils::debug_string(mesh.name) + " has invalid bounds";
  if (mesh.vertices.empty()) return std::unexpected(invalid);
  Vec3f lo, hi;
  scaled_bounds(mesh, scale, lo, hi);
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(lo[a]) || !std::isfinite(hi[a])) return std::unexpected(invalid);
  for (int a = 0; a < 3; ++a) {
    if (hi[a] - lo[a] < kMinExtent) {
      const float c = (lo[a] + hi[a]) * 0.5f;
      lo[a] = c - kMargin;
      hi[a] = c + kMargin;
    }
  }
  for (int a = 0; a < 3; ++a) {
    const float e = hi[a] - lo[a];
    if (!(e > 0.0f) || !std::isfinite(e)) return std::unexpected(invalid);
  }
  Vec3f corners[8];
  for (int k = 0; k < 8; ++k) {
    corners[k] = Vec3f{{(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]}};
  }
  auto hull = hull_from_points(corners, std::nullopt);
  if (!hull) return std::unexpected(hull.error());
  if (hull->status != HullBuildStatus::Success) {
    return std::unexpected(
        "AABB convex hull fallback for mesh " + kavel_utils::debug_string(mesh.name) +
        " produced non-success state: " + std::string(qchull::debug_name(hull->status)));
  }
  return to_cooked_hull(std::move(*hull));
}

SingleConvexResult box_fallback(const CanonicalMesh& mesh, const std::optional<Vec3f>& scale) {
  auto box = build_box_fallback_hull(mesh, scale);
  if (!box) return {SingleConvexResult::Kind::Failed, std::nullopt, std::move(box.error())};
  return {SingleConvexResult::Kind::AabbFallback, std::move(*box), {}};
}

}  // namespace

SingleConvexResult build_single_convex_hull(const CanonicalMesh& mesh,
                                            const std::optional<Vec3f>& scale) {
  const std::string quoted = kavel_utils::debug_string(mesh.name);
  const std::size_t n = mesh.vertices.size();
  if (n > kVertexLimit) {
    KAVEL_WARN(kTarget, "mesh {} has {} vertices; using AABB convex hull fallback", quoted, n);
    return box_fallback(mesh, scale);
  }
  bool degenerate = n == 0;
  if (!degenerate) {
    Vec3f lo, hi;
    scaled_bounds(mesh, scale, lo, hi);
    for (int a = 0; a < 3; ++a) {
      const float e = hi[a] - lo[a];
      if (!std::isfinite(lo[a]) || !std::isfinite(hi[a]) || !std::isfinite(e) || e <= kMinExtent)
        degenerate = true;
    }
  }
  if (degenerate) {
    KAVEL_WARN(kTarget, "mesh {} has degenerate bounds; using AABB convex hull fallback", quoted);
    return box_fallback(mesh, scale);
  }
  auto hull = hull_from_points(mesh.vertices, scale);
  if (!hull) {
    KAVEL_WARN(
        kTarget,
        "failed to build convex hull for mesh {}, error = {}; using AABB convex hull fallback",
        quoted, hull.error());
    return box_fallback(mesh, scale);
  }
  if (hull->status != HullBuildStatus::Success) {
    KAVEL_WARN(kTarget, "single-convex for mesh {} state: {}", quoted,
               qchull::debug_name(hull->status));
  }
  auto cooked = to_cooked_hull(std::move(*hull));
  if (!cooked) return {SingleConvexResult::Kind::Failed, std::nullopt, std::move(cooked.error())};
  return {SingleConvexResult::Kind::Hull, std::move(*cooked), {}};
}

}  // namespace kavelune_mesh_cooking
