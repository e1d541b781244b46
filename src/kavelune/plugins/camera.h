#pragma once
// Cameras: the scene's cameras compiled into CameraModel (optics, tracking,
// name index, the free viewing camera), LowTrackModel (per camera the
// low-level transform it hangs on and its pose relative to it) and, per
// world, CameraData (each camera's current world pose), created through the
// model-component world-data hook. UpdateCamerasStage runs after forward
// kinematics in the step and forward graphs of a model that has cameras.
//
// Tracking per camera: the position follows the carrying link (FixedLocal),
// keeps a world-aligned offset from it (FixedWorld) or stays (Free); the
// rotation follows the link, stays fixed in the world, stays, or looks at a
// target link (LookAtLink, world +Z up). A positive speed moves the pose by
// speed × timestep of the way per step instead of jumping. A look-at camera
// at its target or straight above or below it has no look direction and
// keeps its rotation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brevant-scene-descriptor/visuals.h"
#include "kavelune-core/stage.h"
#include "kavelune-hl/compile/registry.h"
#include "kavelune-hl/model/pose.h"

namespace kavelune {

using brevant_scene_descriptor::PositionTrack;
using brevant_scene_descriptor::RotationTrack;

struct RenderTarget {
  bool image = false;  // false: Window
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const RenderTarget&) const = default;
};

struct CameraEntry {
  std::optional<std::size_t> link;               // high-level link; none: world camera
  std::optional<std::size_t> track_target_link;  // LookAtLink target
  std::optional<std::pair<std::uint64_t, std::uint64_t>> resolution;
  std::optional<std::string> name;
  brevant_scene_descriptor::Quatf orientation;
  RenderTarget render_target;
  brevant_scene_descriptor::Vec3f position;
  float fovy = 45.0f;
  float track_position_speed = 0;
  float track_rotation_speed = 0;
  float znear = 0;
  float zfar = 0;
  bool orthographic = false;
  bool depth_only = false;
  PositionTrack position_track = PositionTrack::Free;
  RotationTrack rotation_track = RotationTrack::Free;
};

// Each camera's world pose in one world, in camera order.
struct CameraData {
  static constexpr std::string_view kTypePath = "kavelune::plugins::camera::CameraData";
  std::vector<kavelune_hl::Pose> poses;
};

struct CameraModel {
  static constexpr std::string_view kTypePath = "kavelune::plugins::camera::CameraModel";
  CameraEntry system_camera;
  std::vector<CameraEntry> cameras;
  std::unordered_map<std::string, std::size_t> name_to_index;
  float azimuth = 0;
  float elevation = 0;

  std::optional<std::size_t> index_of(const std::string& name) const;
  // The world-data hook: a new world's CameraData at the initial link poses.
  void world_data_for(const kavelune_core::AnySet& model,
                      std::vector<std::unique_ptr<kavelune_core::Component>>& out) const;
};

struct LowTrackEntry {
  std::uint64_t slot = 0;  // index into GlobalTransforms
  kavelune_hl::Pose relative;
};

struct LowTrackModel {
  static constexpr std::string_view kTypePath = "kavelune::plugins::camera::LowTrackModel";
  std::vector<LowTrackEntry> entries;
};

// A camera's world pose given the initial world poses of the links.
kavelune_hl::Pose camera_initial_world_pose(const CameraEntry& camera,
                                            const std::vector<kavelune_hl::Pose>& link_poses);

struct UpdateCamerasStage final : kavelune_core::StageOf<UpdateCamerasStage> {
  static constexpr std::string_view kTypePath = "kavelune::plugins::camera::UpdateCamerasStage";
  void run(kavelune_core::RunContext& ctx) const override;
};

bool has_cameras(const kavelune_core::AnySet& model);

// Inserts CameraModel and LowTrackModel and places the update stage. A
// second camera of one name: Scene error "Camera name '<name>' is not
// unique".
std::expected<void, kavelune_hl::CompileError> build_cameras(kavelune_hl::CompileContext& ctx);

}  // namespace kavelune
