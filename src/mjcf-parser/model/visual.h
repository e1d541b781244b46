#pragma once
// The `visual` section. Unlike the other elements, its settings carry the
// renderer's values when the document leaves them out.

#include "mjcf-parser/model/body.h"

namespace mjcf_parser {

struct HeadLight {
  Vec3 ambient{0.1f, 0.1f, 0.1f};
  Vec3 diffuse{0.4f, 0.4f, 0.4f};
  Vec3 specular{0.5f, 0.5f, 0.5f};
  // Written "1"/"0" by most files and "true"/"false" by some: both read.
  bool active = true;
  std::string info;
};

struct VisualGlobal {
  bool orthographic = false;
  float fovy = 45;
  float azimuth = 90;
  float elevation = -45;
  bool no_frustum_cull = false;
  bool disable_near_clip = false;
  std::string info;
};

struct Quality {
  std::optional<std::uint32_t> shadowsize;
  std::optional<std::uint32_t> pointshadowsize;
  std::string info;
};

struct Mapping {
  float fogstart = 5000;
  float fogend = 5000;
  float z_near = 0.01f;
  float z_far = 50;
  std::string info;
  float env_map_intensity = 1000;
};

struct VisualColor {
  Vec4 fog{0.75f, 0.75f, 0.75f, 1};
  std::optional<Vec4> haze;
  Vec4 joint{0.2f, 0.6f, 0.8f, 1};
  Vec4 bv{0, 1, 0, 0.5f};
  Vec4 contact_force{0.7f, 0.9f, 0.9f, 1};
  std::string info;
};

struct Probe {
  OptText texture;
  std::optional<Vec3> position;
  std::optional<Vec3> scale;
};

struct Ssao {
  bool active = false;
};

struct Ssgi {
  bool active = false;
  std::uint32_t resolution_scale = 2;
  std::uint32_t ray_count = 2;
  std::uint32_t step_count = 8;
  float thickness = 0.25f;
  float intensity = 1;
  std::uint32_t gi_denoise_offset = 3;
  std::uint32_t r_ray_count = 64;
  std::uint32_t r_denoise_offset = 3;
};

struct Tonemapping {
  ToneMappingMethod method = ToneMappingMethod::None;
};

struct Visual {
  HeadLight head_light;
  VisualGlobal global;
  Quality quality;
  Mapping map;
  VisualColor rgba;
  std::vector<Probe> probes;
  Ssao ssao;
  Ssgi ssgi;
  Tonemapping tonemapping;
  std::string info;
};

}  // namespace mjcf_parser
