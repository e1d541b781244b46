#pragma once
// MeshModelSet: the compiled model's mesh assets: the canonical meshes, each
// mesh source (asset name) with its canonical meshes and transform, the
// material of each mesh that came from a file, and the materials and
// textures by key. Filled by the scene's asset conversion; read by inertia,
// collider lowering and the geom box queries.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brevant-scene-descriptor/assets.h"
#include "kavelune-hl/type_paths.h"
#include "kavelune-mesh-cooking/records.h"

namespace kavelune_hl {

using kavelune_mesh_cooking::CanonicalMesh;
using kavelune_mesh_cooking::MeshSourceRecord;

struct MeshModelSet;

// One mesh asset as found by name.
struct MeshAssetView {
  const MeshSourceRecord* source = nullptr;
  const MeshModelSet* set = nullptr;
};

// An asset's canonical meshes with the material chosen for them.
struct MeshWithMaterial {
  const MeshSourceRecord* source = nullptr;
  const MeshModelSet* set = nullptr;
  std::optional<std::string> material_name;
  const brevant_scene_descriptor::Material* material = nullptr;
};

struct MeshModelSet {
  static constexpr std::string_view kTypePath = type_paths::kMeshModelSet;

  std::vector<CanonicalMesh> canonical_meshes;
  std::unordered_map<std::string, MeshSourceRecord> sources;
  std::unordered_map<std::uint64_t, std::optional<std::string>> mesh_materials;
  std::map<std::string, brevant_scene_descriptor::Material> materials;
  std::map<std::string, brevant_scene_descriptor::Texture> textures;

  // The asset named `name`, or the text "mesh asset \"<name>\" not loaded".
  std::expected<MeshAssetView, std::string> find_by_name(std::string_view name) const;
  // The asset's meshes with the named material; a name missing from
  // `materials` is fatal "material <name> is referenced but not defined".
  static MeshWithMaterial find_material(const MeshAssetView& view,
                                        const std::optional<std::string>& material_name);
  // Canonical mesh `id`, checked against the table.
  const CanonicalMesh& canonical(std::uint64_t id) const;
};

}  // namespace kavelune_hl
