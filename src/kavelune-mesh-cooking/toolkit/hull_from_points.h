#pragma once
// Convex hull of a point list for mesh cooking, with the fixed builder
// options every cooking step uses. Every failure of the builder, including a
// fatal error inside it, comes back as text; a hull whose status is not
// Success is returned with its status and the caller decides.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/values.h"
#include "collision/qchull/quick_hull.h"

namespace kavelune_mesh_cooking {

using HullBuildStatus = qchull::QuickHullStatus;

struct PointHull {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::uint32_t> indices;  // consecutive triples are triangles
  HullBuildStatus status = HullBuildStatus::Success;
};

// "convex hull construction failed: Degenerate" when no hull comes out,
// "convex hull construction panicked" when the builder aborts.
std::expected<PointHull, std::string> hull_from_points(
    std::span<const brevant_scene_descriptor::Vec3f> points,
    const std::optional<brevant_scene_descriptor::Vec3f>& scale);

// The triples of a flat index list (a trailing remainder is ignored).
std::vector<std::array<std::uint32_t, 3>> index_triples(std::span<const std::uint32_t> flat);

}  // namespace kavelune_mesh_cooking
