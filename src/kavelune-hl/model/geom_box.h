#pragma once
// Local boxes of geoms: the box of a geom's source geometry in its own frame
// (a primitive of a given size, a mesh asset under its transform, a height
// field's stored box), and the mesh-bounds operations shared with primitive
// fitting.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "kavelune-core/anyset.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/mesh_model_set.h"
#include "kavelune-hl/model/shapes.h"

namespace kavelune_hl {

// The box of the eight corners of `box` after scaling, rotating (quaternion
// [x, y, z, w]) and translating them.
Box3 aabb_transformed(const Box3& box, const std::optional<bsd::Vec3f>& translation,
                      const std::optional<bsd::Quatf>& rotation,
                      const std::optional<bsd::Vec3f>& scale);

// `start` widened by the transformed box of each canonical mesh in `ids`.
Box3 union_mesh_bounds(std::span<const std::uint64_t> ids, const Box3& start,
                       std::span<const CanonicalMesh> meshes,
                       const std::optional<bsd::Vec3f>& translation,
                       const std::optional<bsd::Quatf>& rotation,
                       const std::optional<bsd::Vec3f>& scale);

// The box of a mesh source's canonical meshes under its transform, its scale
// multiplied by `scale_override` when given.
Box3 mesh_source_box(const MeshSourceRecord& source, std::span<const CanonicalMesh> meshes,
                     const std::optional<bsd::Vec3f>& scale_override);

// The geom's size in a world: the world's GeomSizes entry when the world has
// its own sizes, else the geom's default.
std::array<float, 3> effective_geom_size(const kavelune_core::AnySet& model,
                                         const kavelune_core::AnySet& world, Index geom);

// The local box of geom `geom` with size `size`; nothing for an infinite
// plane. Size checks and missing assets are fatal with their texts.
std::optional<Box3> geom_local_aabb(const kavelune_core::AnySet& model, Index geom,
                                    const std::array<float, 3>& size);

}  // namespace kavelune_hl
