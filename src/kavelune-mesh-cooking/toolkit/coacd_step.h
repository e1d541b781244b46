#pragma once
// The convex-decomposition attempt for one cooking request: scale the mesh,
// decompose it, check the part count against the per-mesh budget and turn
// the parts into cooked hulls. Never fails: every problem is a warning and no
// result, and the caller then cooks a single hull instead.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brevant-scene-descriptor/mesh.h"
#include "kavelune-mesh-cooking/records.h"

namespace kavelune_mesh_cooking {

std::optional<std::vector<CookedConvexHull>> decompose_with_coacd(
    std::uint64_t canonical_id, const CanonicalMesh& mesh, const std::optional<Vec3f>& scale,
    const std::string& asset, const brevant_scene_descriptor::CoACDConfig& config,
    std::uint64_t budget);

// A decomposition part as a cooked hull: coordinates narrowed to 32 bits
// (round to nearest), triangles unchanged; the refusal's message otherwise.
std::expected<CookedConvexHull, std::string> hull_from_decomposition_part(
    const std::vector<std::array<double, 3>>& vertices,
    const std::vector<std::array<std::uint32_t, 3>>& triangles);

}  // namespace kavelune_mesh_cooking
