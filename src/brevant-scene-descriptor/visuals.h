#pragma once
// Viewpoints, lights, reflection probes and the world's render settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

enum class PositionTrack : std::uint8_t { Free, FixedLocal, FixedWorld };
enum class RotationTrack : std::uint8_t { Free, FixedLocal, FixedWorld, LookAtLink };

struct Camera {
  std::optional<std::string> name;
  Vec3f position;
  Quatf orientation;
  PositionTrack position_track = PositionTrack::Free;
  RotationTrack rotation_track = RotationTrack::Free;
  std::optional<std::string> track_target;  // used with LookAtLink
  bool orthographic = false;
  float fovy = 45.0f;  // degrees
  bool depth_only = false;
  float znear = 0.0f;  // 0: from the global configuration
  float zfar = 0.0f;
  float track_position_speed = 0.0f;  // 0: no limit
  float track_rotation_speed = 0.0f;
  std::uint64_t resolution_x = 0;
  std::uint64_t resolution_y = 0;
  bool operator==(const Camera&) const = default;
};

struct DirectionalLightDesc {
  float illuminance = 100000.0f;  // lux
  bool operator==(const DirectionalLightDesc&) const = default;
};
struct SpotLightDesc {
  float intensity = 8000.0f;  // lumens
  float outer_angle = 45.0f;  // degrees
  float inner_angle = 45.0f;
  float range = 20.0f;
  float shadow_map_near_z = 0.1f;
  bool operator==(const SpotLightDesc&) const = default;
};
struct PointLightDesc {
  float intensity = 4000.0f;
  float radius = 0.0f;
  float range = 20.0f;
  float shadow_map_near_z = 0.1f;
  bool operator==(const PointLightDesc&) const = default;
};
struct RectLightDesc {
  float intensity = 1000.0f;
  bool normalize = false;
  float width = 1.0f;
  float height = 1.0f;
  Vec3f width_axis{{1.0f, 0.0f, 0.0f}};
  Vec3f height_axis{{0.0f, 1.0f, 0.0f}};
  float range = 20.0f;
  float shadow_map_near_z = 0.1f;
  bool operator==(const RectLightDesc&) const = default;
};

struct LightType {
  struct Directional {
    DirectionalLightDesc value;
    bool operator==(const Directional&) const = default;
  };
  struct Spot {
    SpotLightDesc value;
    bool operator==(const Spot&) const = default;
  };
  struct Point {
    PointLightDesc value;
    bool operator==(const Point&) const = default;
  };
  struct Rect {
    RectLightDesc value;
    bool operator==(const Rect&) const = default;
  };
  std::variant<Directional, Spot, Point, Rect> value{Spot{}};
  bool operator==(const LightType&) const = default;
};

struct TrackMode {
  struct Fixed {
    bool operator==(const Fixed&) const = default;
  };
  struct Track {
    bool operator==(const Track&) const = default;
  };
  struct TargetBody {
    std::string value;
    bool operator==(const TargetBody&) const = default;
  };
  std::variant<Fixed, Track, TargetBody> value;
  bool operator==(const TrackMode&) const = default;
};

struct Light {
  std::optional<std::string> name;
  LightType type_;
  Vec3f position;
  Vec3f direction{{0.0f, 0.0f, -1.0f}};  // all zeros stands for (0, 0, -1)
  bool cast_shadows = true;
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
  TrackMode mode;
  bool operator==(const Light&) const = default;
};

struct Probe {
  std::optional<std::string> texture;
  std::array<float, 3> position{};
  std::array<float, 3> scale{};
  bool operator==(const Probe&) const = default;
};

// The viewer's free-look camera; the defaults apply only when the world has none.
struct FreeCamera {
  bool orthographic = false;
  float fovy = 45.0f;
  float azimuth = 90.0f;     // degrees about +z; 0 looks along +x
  float elevation = -45.0f;  // degrees; negative moves the camera up
  bool operator==(const FreeCamera&) const = default;
};

struct AmbientLight {
  float brightness = 2000.0f;
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
  bool operator==(const AmbientLight&) const = default;
};
struct HeadLight {
  float luminous_power = 1000.0f;
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
  bool operator==(const HeadLight&) const = default;
};
struct SsgiSettings {
  bool active = false;
  std::uint32_t resolution_scale = 2;
  std::uint32_t ray_count = 2;
  std::uint32_t step_count = 8;
  float thickness = 0.25f;
  float intensity = 1.0f;
  std::uint32_t gi_denoise_offset = 3;
  std::uint32_t r_ray_count = 64;
  std::uint32_t r_denoise_offset = 3;
  bool operator==(const SsgiSettings&) const = default;
};
enum class ToneMappingMethod : std::uint8_t { None_, Aces };
struct ToneMapping {
  ToneMappingMethod method = ToneMappingMethod::None_;
  bool operator==(const ToneMapping&) const = default;
};
struct LidarPointCloudVisual {
  float point_size_px = 3.0f;
  float max_color_distance = 50.0f;
  bool operator==(const LidarPointCloudVisual&) const = default;
};
struct SensorVisual {
  LidarPointCloudVisual lidar_point_cloud;
  bool operator==(const SensorVisual&) const = default;
};

struct Visual {
  AmbientLight ambient_light;
  HeadLight head_light;
  float fog_end = 5000.0f;
  float fog_start = 5000.0f;
  Color fog_color{{0.75f, 0.75f, 0.75f, 1.0f}};
  float z_near = 0.01f;
  float z_far = 50.0f;
  std::uint32_t dir_shadow_size = 1024;
  std::uint32_t point_shadow_size = 512;
  std::optional<Color> haze;
  std::vector<Probe> probes;
  bool ssao = false;
  SsgiSettings ssgi;
  bool oit = false;
  float env_map_intensity = 1000.0f;
  Color joint_color{{0.2f, 0.6f, 0.8f, 1.0f}};
  Color bv_color{{0.0f, 1.0f, 0.0f, 0.5f}};
  Color contact_force_color{{0.7f, 0.9f, 0.9f, 1.0f}};
  bool no_frustum_cull = false;
  bool disable_near_clip = false;
  ToneMapping tonemapping;
  SensorVisual sensor;
  bool operator==(const Visual&) const = default;
};

KVX_ENUM(PositionTrack, KVX_UNIT("Free"), KVX_UNIT("FixedLocal"), KVX_UNIT("FixedWorld"));
KVX_ENUM(RotationTrack, KVX_UNIT("Free"), KVX_UNIT("FixedLocal"), KVX_UNIT("FixedWorld"),
         KVX_UNIT("LookAtLink"));
KVX_RECORD(Camera, KVX_OPT(name), KVX_REQ(position), KVX_REQ(orientation), KVX_REQ(position_track),
           KVX_REQ(rotation_track), KVX_OPT(track_target), KVX_REQ(orthographic), KVX_REQ(fovy),
           KVX_REQ(depth_only), KVX_REQ(znear), KVX_REQ(zfar), KVX_REQ(track_position_speed),
           KVX_REQ(track_rotation_speed), KVX_REQ(resolution_x), KVX_REQ(resolution_y));
KVX_RECORD_DEFAULT(DirectionalLightDesc, KVX_DEF(illuminance));
KVX_RECORD_DEFAULT(SpotLightDesc, KVX_DEF(intensity), KVX_DEF(outer_angle), KVX_DEF(inner_angle),
                   KVX_DEF(range), KVX_DEF(shadow_map_near_z));
KVX_RECORD_DEFAULT(PointLightDesc, KVX_DEF(intensity), KVX_DEF(radius), KVX_DEF(range),
                   KVX_DEF(shadow_map_near_z));
KVX_RECORD_DEFAULT(RectLightDesc, KVX_DEF(intensity), KVX_DEF(normalize), KVX_DEF(width),
                   KVX_DEF(height), KVX_DEF(width_axis), KVX_DEF(height_axis), KVX_DEF(range),
                   KVX_DEF(shadow_map_near_z));
KVX_ENUM(LightType, KVX_NEWTYPE("Directional"), KVX_NEWTYPE("Spot"), KVX_NEWTYPE("Point"),
         KVX_NEWTYPE("Rect"));
KVX_ENUM(TrackMode, KVX_UNIT("Fixed"), KVX_UNIT("Track"), KVX_NEWTYPE("TargetBody"));
KVX_RECORD_DEFAULT(Light, KVX_DEF(name), KVX_DEF(type_), KVX_DEF(position), KVX_DEF(direction),
                   KVX_DEF(cast_shadows), KVX_DEF(color), KVX_DEF(mode));
KVX_RECORD(Probe, KVX_OPT(texture), KVX_REQ(position), KVX_REQ(scale));
KVX_RECORD(FreeCamera, KVX_REQ(orthographic), KVX_REQ(fovy), KVX_REQ(azimuth), KVX_REQ(elevation));
KVX_RECORD_DEFAULT(AmbientLight, KVX_DEF(brightness), KVX_DEF(color));
KVX_RECORD_DEFAULT(HeadLight, KVX_DEF(luminous_power), KVX_DEF(color));
KVX_RECORD(SsgiSettings, KVX_REQ(active), KVX_REQ(resolution_scale), KVX_REQ(ray_count),
           KVX_REQ(step_count), KVX_REQ(thickness), KVX_REQ(intensity), KVX_REQ(gi_denoise_offset),
           KVX_REQ(r_ray_count), KVX_REQ(r_denoise_offset));
KVX_ENUM(ToneMappingMethod, KVX_UNIT("None_"), KVX_UNIT("Aces"));
KVX_RECORD(ToneMapping, KVX_REQ(method));
KVX_RECORD_DEFAULT(LidarPointCloudVisual, KVX_DEF(point_size_px), KVX_DEF(max_color_distance));
KVX_RECORD_DEFAULT(SensorVisual, KVX_DEF(lidar_point_cloud));
KVX_RECORD_DEFAULT(Visual, KVX_DEF(ambient_light), KVX_DEF(head_light), KVX_DEF(fog_end),
                   KVX_DEF(fog_start), KVX_DEF(fog_color), KVX_DEF(z_near), KVX_DEF(z_far),
                   KVX_DEF(dir_shadow_size), KVX_DEF(point_shadow_size), KVX_DEF(haze),
                   KVX_DEF(probes), KVX_DEF(ssao), KVX_DEF(ssgi), KVX_DEF(oit),
                   KVX_DEF(env_map_intensity), KVX_DEF(joint_color), KVX_DEF(bv_color),
                   KVX_DEF(contact_force_color), KVX_DEF(no_frustum_cull),
                   KVX_DEF(disable_near_clip), KVX_DEF(tonemapping), KVX_DEF(sensor));

}  // namespace brevant_scene_descriptor
