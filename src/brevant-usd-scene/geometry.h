#pragma once
// Geometry, meshes with primvars and subsets, visibility, material binding
// and render materials.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brevant-usd-scene/physics.h"

namespace brevant_usd_scene {

struct UsdMaterialBinding {
  std::optional<std::string> material;
  std::optional<std::string> physics_material;
  bool operator==(const UsdMaterialBinding&) const = default;
};

struct UsdMaterialSubset {
  std::string prim_path;
  std::vector<std::uint64_t> face_indices;
  UsdMaterialBinding material_binding;
};

struct UsdGeomSubset {
  UsdPrimHandle prim;
  std::string element_type;
  std::string family_name;
};

enum class UsdPurpose { Default, Render, Proxy, Guide };
enum class UsdGeomAxis { X, Y, Z };

struct UsdMesh {
  std::optional<std::vector<std::array<float, 3>>> points;
  std::optional<std::vector<std::int64_t>> face_vertex_counts;
  std::optional<std::vector<std::int64_t>> face_vertex_indices;
  std::optional<std::vector<std::array<float, 2>>> st;
  std::vector<UsdMaterialSubset> material_subsets;
};

struct UsdGeomShape {
  enum class Tag { Cube, Cylinder, Capsule, Sphere, Plane, Mesh };
  Tag tag = Tag::Cube;
  double size = 0, radius = 0, height = 0, width = 0, length = 0;
  UsdGeomAxis axis = UsdGeomAxis::Z;
  UsdMesh mesh;
};

struct UsdGeometry {
  UsdGeomShape shape;
  bool visible = true;
  std::string prim_path;
  UsdMaterialBinding material_binding;
  std::optional<UsdColliderSettings> collider;
};

struct UsdPrimvar {
  std::string name;
  std::string interpolation;
  std::int64_t element_size = 1;
  std::optional<std::vector<std::int32_t>> indices;
  UsdAttrValue value;
  UsdAttrValue flattened;
};

// visibility and purpose
UsdResult<bool> is_usd_prim_invisible(const UsdPrimHandle& prim);
std::optional<UsdPurpose> parse_usd_purpose(const std::string& token);
UsdResult<UsdPurpose> read_usd_prim_purpose(const UsdPrimHandle& prim);
UsdResult<bool> read_usd_visible_flag(const UsdPrimHandle& prim);

// subsets and primvars
UsdResult<UsdGeomSubset> read_usd_geom_subset(const UsdPrimHandle& prim);
UsdResult<std::vector<std::uint64_t>> usd_face_indices_to_unsigned(
    const std::vector<std::int64_t>& v, const std::string& subset_path);
UsdResult<std::vector<UsdMaterialSubset>> read_usd_material_subsets(const UsdSceneStage& s,
                                                                    const UsdPrimHandle& mesh);
std::string strip_usd_primvar_prefix(const std::string& name);
UsdResult<std::int64_t> read_usd_primvar_element_size(const std::optional<usd_reader::Value>& v);
UsdResult<std::vector<std::int32_t>> usd_primvar_indices_to_int32(
    const std::vector<std::int64_t>& v, const std::string& name);
UsdResult<UsdAttrValue> flatten_usd_indexed_primvar(const UsdAttrValue& v,
                                                    const std::vector<std::int32_t>& indices,
                                                    const std::string& full_name);
UsdRead<UsdPrimvar> read_usd_primvar(const UsdSceneStage& s, const UsdPrimHandle& prim,
                                     const std::string& name);

// shapes
UsdResult<UsdGeomAxis> read_usd_geom_axis(const UsdAttrHandle& h);
UsdResult<std::pair<UsdGeomShape, bool>> read_usd_mesh(const UsdSceneStage& s,
                                                       const UsdPrimHandle& prim);
UsdRead<std::pair<UsdGeomShape, bool>> read_usd_geom_shape(const UsdSceneStage& s,
                                                           const std::string& path,
                                                           const std::string& type_name);
UsdRead<UsdGeometry> read_usd_geometry(const UsdSceneStage& s, const std::string& path,
                                       UsdUnsupportedList& unsupported);

// material binding
UsdRead<UsdMaterialBinding> read_usd_material_binding(const UsdSceneStage& s,
                                                      const std::string& path);

// render materials
struct UsdAssetRef {
  std::string authored_path;
  std::string resolved_path;
  std::optional<std::string> stored_resolved_path;
};
struct UsdSurfaceShader {
  std::optional<std::array<double, 3>> diffuse_color;
  std::string shader_path;
  std::optional<std::string> shader_id;
  std::optional<UsdAssetRef> diffuse_texture;
  std::optional<UsdAssetRef> mdl_source_asset;
  std::optional<std::string> mdl_sub_identifier;
};
struct UsdMaterial {
  std::optional<UsdSurfaceShader> surface_shader;
  std::optional<UsdPhysicsMaterial> physics_material;
  std::string material_path;
};

UsdRead<UsdPrimHandle> as_usd_material_prim(const UsdSceneStage& s, const std::string& path);
UsdAttrHandle usd_shader_input(const UsdPrimHandle& prim, const std::string& name);
UsdAttrHandle usd_shader_output(const UsdPrimHandle& prim, const std::string& name);
UsdRead<UsdAssetRef> read_usd_asset_attribute(const UsdSceneStage& s, const UsdAttrHandle& h);
UsdResult<UsdSurfaceShader> read_usd_surface_shader(const UsdSceneStage& s,
                                                    const UsdPrimHandle& shader);
UsdRead<UsdSurfaceShader> read_usd_shader_prim(const UsdSceneStage& s, const std::string& path);
UsdResult<UsdMaterial> read_usd_mdl_surface(const UsdSceneStage& s, const UsdPrimHandle& material,
                                            UsdUnsupportedList& notes);

}  // namespace brevant_usd_scene
