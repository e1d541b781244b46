#include "brevant-usd-scene/scan.h"

#define USD_TRY(var, expr) \
  auto var = (expr);       \
  if (!var) return std::unexpected(var.error());

namespace brevant_usd_scene {

UsdResult<bool> is_usd_joint_prim(const UsdSceneStage& s, const std::string& path) {
  USD_TRY(type, usd_prim_type_name(s, path));
  return *type && classify_usd_joint_type(**type).has_value();
}

UsdResult<UsdStageScan> scan_usd_stage_prims(const UsdSceneStage& s, UsdUnsupportedList& notes) {
  UsdStageScan out;
  for (const auto& p : s.prim_paths) {
    if (!out.physics_scene) {
      USD_TRY(scene, read_usd_physics_scene(s, p, notes));
      if (*scene) {
        out.physics_scene = std::move(**scene);
        out.physics_scene_path = p;
      }
    }
    USD_TRY(body, has_usd_rigid_body_api(s, p));
    if (*body) continue;
    USD_TRY(joint, is_usd_joint_prim(s, p));
    if (*joint) continue;
    USD_TRY(root, read_usd_articulation_root_api(s, p));
    if (*root) out.articulation_roots.push_back(std::move(**root));
  }
  USD_TRY(names, read_usd_root_prim_names(s));
  out.root_prim_names = std::move(*names);
  out.default_prim = read_usd_default_prim(s);
  USD_TRY(up, read_usd_up_axis(s));
  out.up_axis = std::move(*up);
  USD_TRY(mpu, read_usd_meters_per_unit(s));
  out.meters_per_unit = *mpu;
  return out;
}

}  // namespace brevant_usd_scene
