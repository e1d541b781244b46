#pragma once
// The stage-wide scan and the stage metadata.

#include <optional>
#include <string>
#include <vector>

#include "brevant-usd-scene/physics.h"

namespace brevant_usd_scene {

struct UsdStageScan {
  std::optional<double> meters_per_unit;
  std::optional<UsdPhysicsScene> physics_scene;
  std::vector<std::string> root_prim_names;
  std::string up_axis;
  std::vector<UsdArticulationRoot> articulation_roots;
  std::optional<std::string> default_prim;
  std::optional<std::string> physics_scene_path;
};

UsdRead<double> read_usd_meters_per_unit(const UsdSceneStage& s);
UsdResult<std::string> read_usd_up_axis(const UsdSceneStage& s);
std::optional<std::string> read_usd_default_prim(const UsdSceneStage& s);
UsdResult<std::vector<std::string>> read_usd_root_prim_names(const UsdSceneStage& s);

UsdResult<bool> is_usd_joint_prim(const UsdSceneStage& s, const std::string& path);
// `notes` receives the physics scene reader's notes.
UsdResult<UsdStageScan> scan_usd_stage_prims(const UsdSceneStage& s, UsdUnsupportedList& notes);

}  // namespace brevant_usd_scene
