#pragma once
// Asset elements: meshes, textures, materials, height fields, Gaussian clouds,
// model files and lidar patterns.

#include "mjcf-parser/model/body.h"

namespace mjcf_parser {

struct Mesh {
  OptText name;
  OptText class_;
  OptText file;
  std::optional<Vec3> scale;
  // Inline data is kept as written and turned into numbers when it is used.
  OptText vertex;
  OptText texcoord;
  OptText normal;
  OptText face;
  std::optional<Vec3> refpos;
  std::optional<Vec4> refquat;
  std::optional<bool> acd;
  std::string info;
};

struct Texture {
  OptText name;
  OptText file;
  std::optional<Builtin> builtin;
  TextureType type_ = TextureType::Cube;
  std::optional<Vec3> rgb1;
  std::optional<Vec3> rgb2;
  OptF32 width;
  OptF32 height;
  std::optional<ColorSpace> color_space;
  std::optional<BuiltInMark> mark;
  std::optional<Vec3> markrgb;
  std::optional<std::uint8_t> nchannel;
  std::optional<std::array<std::uint32_t, 2>> gridsize;
  OptText gridlayout;
  std::optional<bool> per_instance;
  std::string info;
};

struct Layer {
  std::string texture;
  MaterialRole role = MaterialRole::Unknown;
};

struct Material {
  OptText name;
  OptText class_;
  std::optional<Vec4> rgba;
  OptText texture;
  std::optional<bool> tex_uniform;
  std::optional<Vec2> tex_repeat;
  OptF32 reflectance;
  OptF32 metallic;
  OptF32 roughness;
  // One number (the glow as a multiple of the colour, as MJCF writes it) or
  // four (an emissive colour of its own).
  std::optional<std::vector<float>> emission;
  std::vector<Layer> layers;
  std::string info;
  OptF32 emissionintensity;
  std::optional<Vec4> detail_para;
  std::optional<std::int32_t> depth_bias;
  std::optional<bool> castshadow;
};

struct HField {
  OptText name;
  OptText content_type;
  OptText file;
  std::optional<std::uint32_t> nrow;
  std::optional<std::uint32_t> ncol;
  std::optional<std::vector<float>> elevation;
  Vec4 size{};
  std::string info;
};

struct GaussianCloud {
  std::string name;
  std::string file;
  OptText content_type;
  std::string info;
};

struct Model {
  OptText name;
  std::string file;
  std::string info;
};

struct LidarAsset {
  std::string name;
  OptF32 cutoff;
  std::optional<LidarPattern> pattern;
  std::optional<std::uint64_t> hscan;
  std::optional<std::uint64_t> vscan;
  std::optional<Vec2> hrange;
  std::optional<Vec2> vrange;
  std::optional<std::vector<float>> elevations;
  OptF32 reportrate;
  std::optional<Vec2> hzrange;
  std::string info;
};

struct Asset {
  std::vector<Material> materials;
  std::vector<Mesh> meshes;
  std::vector<Texture> textures;
  std::vector<HField> hfields;
  std::vector<GaussianCloud> gaussian_clouds;
  std::vector<Model> models;
  std::vector<LidarAsset> lidars;
};

}  // namespace mjcf_parser
