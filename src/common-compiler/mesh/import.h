#pragma once
// Mesh files (STL, Wavefront OBJ, COLLADA, glTF/GLB) as scene meshes with
// their materials and textures.
//
// Design:
//  * One route table maps a file extension to its importer; extensions are
//    matched exactly, in all-lower or all-upper case only. The path text (the
//    asset's path as written, invalid UTF-8 replaced by U+FFFD) picks the
//    route, names the model and appears in every error.
//  * Every importer yields an ImportedModel: meshes in file order under
//    unique keys, plus the file's material and texture catalogues. Resolving
//    it gives each mesh its own copy of its material and texture.
//  * Importers never trust sizes or depths from the file: counts are checked
//    against the bytes before anything is sized, and documents nested deeper
//    than the recursive third-party parsers can take are refused first.
//  * Nothing is cached between calls; each call may run on any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brevant-scene-descriptor/assets.h"
#include "brevant-scene-descriptor/mesh.h"
#include "common-compiler/load_error.h"

namespace common_compiler {

struct ImportedMesh {
  brevant_scene_descriptor::MeshData mesh;
  std::optional<std::string> material;
};

// Meshes by key in insertion order; inserting under a present key replaces
// the value and keeps the key's place.
class ImportedMeshes {
 public:
  void insert(std::string key, ImportedMesh mesh);
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const ImportedMesh* find(std::string_view key) const;
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::vector<std::string> keys() const;

 private:
  std::vector<std::pair<std::string, ImportedMesh>> items_;
  std::unordered_map<std::string, std::size_t> index_;
};

struct ImportedModel {
  std::string name;
  ImportedMeshes meshes;
  std::map<std::string, brevant_scene_descriptor::Material> materials;
  std::map<std::string, brevant_scene_descriptor::Texture> textures;
};

struct ResolvedMesh {
  std::string name;
  brevant_scene_descriptor::MeshData mesh;
  std::optional<brevant_scene_descriptor::Material> material;
  std::optional<brevant_scene_descriptor::Texture> texture;
};

// One mesh of a file as the model compile takes it.
using LoadedMesh = ResolvedMesh;

// A failed import is a LoadError naming the file: Parse for a file the
// route cannot read, Compile for one it reads but cannot turn into meshes,
// InvalidExtension for a name no route takes.
using ImportResult = std::expected<ImportedModel, LoadError>;
using MeshImporter = ImportResult (*)(std::span<const std::uint8_t> bytes,
                                      const std::string& path_text);

// The path as text, every invalid UTF-8 sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The part of the last component after its last "."; none for a component
// that is "..", has no ".", or begins with its only ".".
std::optional<std::string> mesh_extension(const std::filesystem::path& path);

// The importer for an extension, or none.
MeshImporter importer_for_extension(std::string_view extension);

// Reads one mesh file by the route its extension picks.
ImportResult import_mesh_file(std::span<const std::uint8_t> bytes, std::filesystem::path path);

// The routes (each also usable on its own).
ImportResult read_stl_model(std::span<const std::uint8_t> bytes, const std::string& path_text);
ImportResult read_obj_model(std::span<const std::uint8_t> bytes, const std::string& path_text);
ImportResult read_collada_model(std::span<const std::uint8_t> bytes, const std::string& path_text);
ImportResult read_gltf_model(std::span<const std::uint8_t> bytes, const std::string& path_text);

// A model holding just `mesh`, under the mesh's own name, named after it.
ImportedModel model_from_single_mesh(brevant_scene_descriptor::MeshData mesh);

// Replaces every material and texture name of the meshes by a copy of the
// record it names; fails with "Material `m` not found in <model>" or
// "Texture `t` not found in <model>" at the first missing one.
std::expected<std::vector<ResolvedMesh>, LoadError> resolve_model_materials(ImportedModel model);
std::expected<ResolvedMesh, LoadError> resolve_mesh_material(
    const std::string& name, ImportedMesh mesh,
    const std::map<std::string, brevant_scene_descriptor::Material>& materials,
    const std::map<std::string, brevant_scene_descriptor::Texture>& textures,
    const std::string& model_name);
std::expected<std::vector<ResolvedMesh>, LoadError> resolve_imported_model(ImportedModel model);

// The meshes of an imported file ready for the model compile.
std::expected<std::vector<LoadedMesh>, LoadError> convert_imported_meshes(ImportedModel model);

}  // namespace common_compiler
