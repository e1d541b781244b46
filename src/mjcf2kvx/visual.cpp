// The visual section: `visual` elements into the World's Visual and its
// free camera.

#include <algorithm>

#include "mjcf-parser/defaults.h"
#include "mjcf2kvx/sections.h"

namespace mjcf2kvx {

std::pair<bsd::Visual, bsd::FreeCamera> compile_visual(const std::vector<mj::Visual>& sections) {
  const mj::Visual v =
      sections.empty() ? mj::Visual{} : mj::merge_mjcf_sections<mj::Visual>(sections);
  bsd::Visual out;
  for (const auto& p : v.probes) {
    bsd::Probe probe;
    probe.texture = p.texture;
    probe.position = p.position.value_or(mj::Vec3{0, 0, 0});
    probe.scale = p.scale.value_or(mj::Vec3{1, 1, 1});
    out.probes.push_back(std::move(probe));
  }
  const bool head = v.head_light.active != 0;
  out.ambient_light.brightness = 1000.0f;
  out.ambient_light.color = head ? v.head_light.ambient : mj::Vec3{0.1f, 0.1f, 0.1f};
  out.head_light.luminous_power = 1000.0f;
  out.head_light.color = head ? v.head_light.diffuse : mj::Vec3{0.4f, 0.4f, 0.4f};
  out.fog_color = bsd::Color{v.rgba.fog};
  out.joint_color = bsd::Color{v.rgba.joint};
  out.bv_color = bsd::Color{v.rgba.bv};
  out.contact_force_color = bsd::Color{v.rgba.contact_force};
  if (v.rgba.haze) out.haze = bsd::Color{*v.rgba.haze};
  auto& s = out.ssgi;
  s.active = v.ssgi.active;
  const std::uint32_t scale = v.ssgi.resolution_scale;
  s.resolution_scale = scale == 1 || scale == 2 || scale == 4 || scale == 8 ? scale : 2;
  s.ray_count = std::clamp<std::uint32_t>(v.ssgi.ray_count, 1, 16);
  s.step_count = std::clamp<std::uint32_t>(v.ssgi.step_count, 1, 64);
  s.thickness = std::min(std::max(v.ssgi.thickness, 0.0f), 10.0f);
  s.intensity = std::min(std::max(v.ssgi.intensity, 0.0f), 16.0f);
  s.gi_denoise_offset = std::min<std::uint32_t>(v.ssgi.gi_denoise_offset, 3);
  s.r_ray_count = std::clamp<std::uint32_t>(v.ssgi.r_ray_count, 32, 512);
  s.r_denoise_offset = std::min<std::uint32_t>(v.ssgi.r_denoise_offset, 3);
  out.fog_start = v.map.fogstart;
  out.fog_end = v.map.fogend;
  out.z_near = v.map.z_near;
  out.z_far = v.map.z_far;
  out.dir_shadow_size = v.quality.shadowsize.value_or(1024);
  out.point_shadow_size = v.quality.pointshadowsize.value_or(512);
  out.env_map_intensity = v.map.env_map_intensity;
  out.ssao = v.ssao.active && !v.ssgi.active;
  out.oit = false;
  out.no_frustum_cull = v.global.no_frustum_cull;
  out.disable_near_clip = v.global.disable_near_clip;
  out.tonemapping.method = v.tonemapping.method == mj::ToneMappingMethod::Aces
                               ? bsd::ToneMappingMethod::Aces
                               : bsd::ToneMappingMethod::None_;
  bsd::FreeCamera camera;
  camera.orthographic = v.global.orthographic;
  camera.fovy = v.global.fovy;
  camera.azimuth = v.global.azimuth;
  camera.elevation = v.global.elevation;
  return {std::move(out), camera};
}

}  // namespace mjcf2kvx
