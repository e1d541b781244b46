#include "kavelune-mesh-cooking/toolkit/coacd_step.h"

#include "kavel-log/log.h"
#include "kavel-utils/text.h"
#include "kavelune-coacd/native/backend.h"

namespace kavelune_mesh_cooking {
namespace {
constexpr const char* kTarget = "kavelune_mesh_cooking::toolkit::coacd";
constexpr std::size_t kLargeInput = 100000;
}  // namespace

std::expected<CookedConvexHull, std::string> hull_from_decomposition_part(
    const std::vector<std::array<double, 3>>& vertices,
    const std::vector<std::array<std::uint32_t, 3>>& triangles) {
  std::vector<std::array<float, 3>> narrow;
  narrow.reserve(vertices.size());
  for (const auto& v : vertices) narrow.push_back({float(v[0]), float(v[1]), float(v[2])});
  auto hull = CookedConvexHull::create(std::move(narrow), triangles);
  if (!hull) return std::unexpected(hull.error().message());
  return std::move(*hull);
}

std::optional<std::vector<CookedConvexHull>> decompose_with_coacd(
    std::uint64_t canonical_id, const CanonicalMesh& mesh, const std::optional<Vec3f>& scale,
    const std::string& asset, const brevant_scene_descriptor::CoACDConfig& config,
    std::uint64_t budget) {
  const std::string qa = kavel_utils::debug_string(asset);
  const std::string qs = kavel_utils::debug_string(mesh.name);
  std::vector<Vec3f> positions(mesh.vertices.begin(), mesh.vertices.end());
  if (scale)
    for (Vec3f& p : positions)
      for (int a = 0; a < 3; ++a) p[a] *= (*scale)[a];
  if (positions.size() >= kLargeInput) {
    KAVEL_WARN(kTarget,
               "CoACD decomposition input for mesh asset {} submesh {} has {} vertices; this may "
               "take a while, please wait",
               qa, qs, positions.size());
  }
  const kavelune_coacd::MeshInput input{positions, mesh.triangles ? &*mesh.triangles : nullptr};
  auto parts = kavelune_coacd::decompose_mesh(input, config);
  if (!parts) {
    KAVEL_WARN(kTarget, "CoACD decomposition failed for mesh asset {} submesh {} (mesh id {}): {}",
               qa, qs, canonical_id, parts.error().message());
    return std::nullopt;
  }
  if (parts->empty()) {
    KAVEL_WARN(kTarget, "CoACD decomposition returned no convex parts for mesh asset {} submesh {}",
               qa, qs);
    return std::nullopt;
  }
  if (parts->size() > budget) {
    KAVEL_WARN(kTarget,
               "CoACD decomposition for mesh asset {} submesh {} produced {} parts, exceeding "
               "runtime budget {}; using single-convex fallback",
               qa, qs, parts->size(), budget);
    return std::nullopt;
  }
  std::vector<CookedConvexHull> hulls;
  hulls.reserve(parts->size());
  for (const kavelune_coacd::ConvexPart& p : *parts) {
    auto hull = hull_from_decomposition_part(p.vertices, p.triangles);
    if (!hull) {
      KAVEL_WARN(kTarget, "CoACD output for mesh asset {} submesh {} cannot be converted: {}", qa,
                 qs, hull.error());
      return std::nullopt;
    }
    hulls.push_back(std::move(*hull));
  }
  return hulls;
}

}  // namespace kavelune_mesh_cooking
