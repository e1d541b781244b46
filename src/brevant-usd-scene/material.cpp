#include "brevant-usd-scene/geometry.h"
#include "usd-reader/path.h"

#define USD_TRY(var, expr) \
  auto var = (expr);       \
  if (!var) return std::unexpected(var.error());

namespace brevant_usd_scene {

UsdRead<UsdPrimHandle> as_usd_material_prim(const UsdSceneStage& s, const std::string& path) {
  return usd_prim_of_type(s, path, "Material");
}

UsdAttrHandle usd_shader_input(const UsdPrimHandle& prim, const std::string& name) {
  return usd_prim_attribute(prim, "inputs:" + name);
}

UsdAttrHandle usd_shader_output(const UsdPrimHandle& prim, const std::string& name) {
  return usd_prim_attribute(prim, "outputs:" + name);
}

UsdRead<UsdAssetRef> read_usd_asset_attribute(const UsdSceneStage& s, const UsdAttrHandle& h) {
  if (!usd_reader::is_property_path(h.path)) return std::nullopt;
  auto v = h.stage->attribute_default(h.path);
  if (!v) return std::nullopt;
  if (!v->value.is_scalar(usd_reader::Scalar::Asset))
    return usd_error("expected asset attribute " + h.path + ", got " + v->value.debug());
  UsdAssetRef out;
  out.authored_path = v->value.texts()[0];
  // anchored at the stage file, and at the layer that authored the value
  out.resolved_path = h.stage->resolve_asset(out.authored_path, nullptr);
  if (!out.authored_path.empty())
    out.stored_resolved_path = h.stage->resolve_asset(out.authored_path, v->layer);
  return out;
}

UsdResult<UsdSurfaceShader> read_usd_surface_shader(const UsdSceneStage& s,
                                                    const UsdPrimHandle& shader) {
  UsdSurfaceShader out;
  USD_TRY(c1, read_usd_attr_vec3(usd_shader_input(shader, "diffuse_color_constant")));
  out.diffuse_color = *c1;
  if (!out.diffuse_color) {
    USD_TRY(c2, read_usd_attr_vec3(usd_shader_input(shader, "diffuseColor")));
    out.diffuse_color = *c2;
  }
  USD_TRY(id, read_usd_attr_text(usd_prim_attribute(shader, "info:id")));
  out.shader_id = *id;
  USD_TRY(tex, read_usd_asset_attribute(s, usd_shader_input(shader, "diffuse_texture")));
  out.diffuse_texture = *tex;
  USD_TRY(mdl, read_usd_asset_attribute(s, usd_prim_attribute(shader, "info:mdl:sourceAsset")));
  out.mdl_source_asset = *mdl;
  USD_TRY(sub,
          read_usd_attr_text(usd_prim_attribute(shader, "info:mdl:sourceAsset:subIdentifier")));
  out.mdl_sub_identifier = *sub;
  out.shader_path = shader.path;
  return out;
}

UsdRead<UsdSurfaceShader> read_usd_shader_prim(const UsdSceneStage& s, const std::string& path) {
  USD_TRY(prim, usd_prim_of_type(s, path, "Shader"));
  if (!*prim) return std::nullopt;
  USD_TRY(shader, read_usd_surface_shader(s, **prim));
  return *shader;
}

UsdResult<UsdMaterial> read_usd_mdl_surface(const UsdSceneStage& s, const UsdPrimHandle& material,
                                            UsdUnsupportedList& notes) {
  UsdMaterial out;
  out.material_path = material.path;
  for (auto h : {usd_prim_attribute(material, "outputs:surface"),
                 usd_shader_output(material, "mdl:surface")}) {
    USD_TRY(targets, read_usd_targets(h));
    for (auto& t : *targets) {
      USD_TRY(shader, read_usd_shader_prim(s, usd_reader::prim_part(t)));
      if (*shader) {
        out.surface_shader = std::move(**shader);
        break;
      }
    }
    if (out.surface_shader) break;
  }
  if (!out.surface_shader) {
    for (auto& name : material.stage->children(material.path)) {
      std::string child = usd_reader::child_path(material.path, name);
      USD_TRY(type, usd_prim_type_name(s, child));
      if (!*type || **type != "Shader") continue;
      USD_TRY(shader, read_usd_shader_prim(s, child));
      out.surface_shader = std::move(*shader);
      break;
    }
  }
  USD_TRY(pm, read_usd_physics_material(s, material.path, notes));
  out.physics_material = std::move(*pm);
  return out;
}

}  // namespace brevant_usd_scene
