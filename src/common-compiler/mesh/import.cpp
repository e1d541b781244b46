#include "common-compiler/mesh/import.h"

#include <array>
#include <set>

#include <fmt/format.h>

#include "common-compiler/mesh/obj.h"
#include "common-compiler/mesh/stl.h"
#include "kavel-utils/utf8.h"

namespace common_compiler {
namespace {

namespace bsd = brevant_scene_descriptor;

struct Route {
  std::string_view extension;
  MeshImporter importer;
};

// Exactly these spellings; mixed case (Stl, Gltf) is refused.
constexpr std::array<Route, 10> kRoutes{{
    {"stl", &read_stl_model},
    {"STL", &read_stl_model},
    {"obj", &read_obj_model},
    {"OBJ", &read_obj_model},
    {"dae", &read_collada_model},
    {"DAE", &read_collada_model},
    {"glb", &read_gltf_model},
    {"GLB", &read_gltf_model},
    {"gltf", &read_gltf_model},
    {"GLTF", &read_gltf_model},
}};

}  // namespace

void ImportedMeshes::insert(std::string key, ImportedMesh mesh) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    items_[it->second].second = std::move(mesh);
    return;
  }
  index_.emplace(key, items_.size());
  items_.emplace_back(std::move(key), std::move(mesh));
}

const ImportedMesh* ImportedMeshes::find(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

std::vector<std::string> ImportedMeshes::keys() const {
  std::vector<std::string> out;
  out.reserve(items_.size());
  for (const auto& [k, m] : items_) out.push_back(k);
  return out;
}

std::string path_text(const std::filesystem::path& path) {
  return kavel_utils::utf8_lossy(path.native());
}

std::optional<std::string> mesh_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

MeshImporter importer_for_extension(std::string_view extension) {
  for (const Route& r : kRoutes) {
    if (r.extension == extension) return r.importer;
  }
  return nullptr;
}

ImportResult import_mesh_file(std::span<const std::uint8_t> bytes, std::filesystem::path path) {
  const std::string text = path_text(path);
  const std::optional<std::string> ext = mesh_extension(path);
  // An extension that is not valid text cannot match any route either.
  MeshImporter importer = ext ? importer_for_extension(*ext) : nullptr;
  if (importer == nullptr) return std::unexpected(LoadError::invalid_extension(std::move(path)));
  return importer(bytes, text);
}

ImportedModel model_from_single_mesh(bsd::MeshData mesh) {
  ImportedModel model;
  model.name = mesh.name;
  std::string key = mesh.name;
  model.meshes.insert(std::move(key), ImportedMesh{std::move(mesh), std::nullopt});
  return model;
}

ImportResult read_stl_model(std::span<const std::uint8_t> bytes, const std::string& path_text) {
  auto mesh = read_stl_mesh(bytes, path_text);
  if (!mesh) return std::unexpected(LoadError::parse(mesh.error()));
  return model_from_single_mesh(std::move(*mesh));
}

ImportResult read_obj_model(std::span<const std::uint8_t> bytes, const std::string& path_text) {
  auto models = read_obj_models(bytes);
  if (!models) return std::unexpected(LoadError::parse(models.error()));
  if (models->empty()) return std::unexpected(LoadError::parse("Empty OBJ file:" + path_text));
  std::set<std::string> reserved, used;
  for (const ObjModel& m : *models) {
    if (!m.name.empty()) reserved.insert(m.name);
  }
  ImportedModel model;
  model.name = path_text;
  for (std::size_t i = 0; i < models->size(); ++i) {
    std::string name = unique_mesh_name((*models)[i].name, "model", i, used, reserved);
    auto mesh = obj_model_to_mesh_data(std::move((*models)[i]), name);
    if (!mesh) return std::unexpected(LoadError::parse(mesh.error()));
    model.meshes.insert(std::move(name), ImportedMesh{std::move(*mesh), std::nullopt});
  }
  return model;
}

std::expected<ResolvedMesh, LoadError> resolve_mesh_material(
    const std::string& name, ImportedMesh mesh,
    const std::map<std::string, bsd::Material>& materials,
    const std::map<std::string, bsd::Texture>& textures, const std::string& model_name) {
  ResolvedMesh out{name, std::move(mesh.mesh), std::nullopt, std::nullopt};
  if (!mesh.material) return out;
  auto m = materials.find(*mesh.material);
  if (m == materials.end()) {
    return std::unexpected(
        LoadError::parse(fmt::format("Material `{}` not found in {}", *mesh.material, model_name)));
  }
  out.material = m->second;
  if (!m->second.texture_name) return out;
  auto t = textures.find(*m->second.texture_name);
  if (t == textures.end()) {
    return std::unexpected(LoadError::parse(
        fmt::format("Texture `{}` not found in {}", *m->second.texture_name, model_name)));
  }
  out.texture = t->second;
  return out;
}

std::expected<std::vector<ResolvedMesh>, LoadError> resolve_model_materials(ImportedModel model) {
  std::vector<ResolvedMesh> out;
  out.reserve(model.meshes.size());
  for (auto& [key, mesh] : model.meshes) {
    auto r =
        resolve_mesh_material(key, std::move(mesh), model.materials, model.textures, model.name);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

std::expected<std::vector<ResolvedMesh>, LoadError> resolve_imported_model(ImportedModel model) {
  return resolve_model_materials(std::move(model));
}

std::expected<std::vector<LoadedMesh>, LoadError> convert_imported_meshes(ImportedModel model) {
  return resolve_imported_model(std::move(model));
}

}  // namespace common_compiler
