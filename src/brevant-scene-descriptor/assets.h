#pragma once
// Textures, materials and the world's asset catalogues.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brevant-scene-descriptor/gaussian_splat.h"
#include "brevant-scene-descriptor/mesh.h"
#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

enum class Mark : std::uint8_t { None_, Edge, Cross, Random };

// Attributes of a generated texture; width and height are floats.
struct BuildinAttr {
  std::array<float, 3> rgb1{};
  std::array<float, 3> rgb2{};
  float width = 0.0f;
  float height = 0.0f;
  Mark mark = Mark::None_;
  std::array<float, 3> markrgb{};
  bool operator==(const BuildinAttr&) const = default;
};

struct DynamicTextureDesc {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 3;  // 3 or 4, not checked here
  bool per_instance = false;
  bool operator==(const DynamicTextureDesc&) const = default;
};

struct TextureSource {
  struct File {
    Path value;
    bool operator==(const File&) const = default;
  };
  struct Gradient {
    BuildinAttr value;
    bool operator==(const Gradient&) const = default;
  };
  struct Checker {
    BuildinAttr value;
    bool operator==(const Checker&) const = default;
  };
  struct Flat {
    BuildinAttr value;
    bool operator==(const Flat&) const = default;
  };
  struct Dynamic {
    DynamicTextureDesc value;
    bool operator==(const Dynamic&) const = default;
  };
  std::variant<File, Gradient, Checker, Flat, Dynamic> value;
  bool operator==(const TextureSource&) const = default;
};

enum class TextureType : std::uint8_t { D2, Skybox, EnvHDR, EnvDiff, EnvSpec, Probe };
enum class ColorSpace : std::uint8_t { Srgb, Linear };
enum class SkyboxLayout : std::uint8_t { Right, Left, Up, Down, Front, Back, Ignore, Unsupported };

struct Texture {
  std::optional<std::string> name;
  TextureSource source;
  TextureType type_ = TextureType::D2;
  ColorSpace color_space = ColorSpace::Srgb;
  bool gen_mipmaps = false;
  bool compress = false;
  std::optional<std::array<std::uint32_t, 2>> grid_size;
  std::optional<std::vector<SkyboxLayout>> grid_layout;
  bool operator==(const Texture&) const = default;
};

enum class MaterialRole : std::uint8_t { Rgb, Normal, Orm, Emissive, Rgba, DetailNormal };

struct Layer {
  std::optional<std::string> texture_name;
  MaterialRole role = MaterialRole::Rgb;
  bool operator==(const Layer&) const = default;
};

struct AlphaMode {
  struct Opaque {
    bool operator==(const Opaque&) const = default;
  };
  struct Mask {
    float value;  // cut-off
    bool operator==(const Mask&) const = default;
  };
  struct Blend {
    bool operator==(const Blend&) const = default;
  };
  struct Multiply {
    bool operator==(const Multiply&) const = default;
  };
  std::variant<Opaque, Mask, Blend, Multiply> value;
  bool operator==(const AlphaMode&) const = default;
};

enum class TexcoordOrigin : std::uint8_t { TopLeft, BottomLeft };

// The default material is also where every converter starts.
struct Material {
  std::string name;
  Color color{{0.5f, 0.5f, 0.5f, 1.0f}};
  Color emissive{{0.0f, 0.0f, 0.0f, 0.0f}};
  float emissive_intensity = 1000.0f;
  Color specular_color{{1.0f, 1.0f, 1.0f, 1.0f}};
  std::optional<std::string> texture_name;
  std::array<float, 2> tex_repeat{1.0f, 1.0f};
  std::array<float, 2> tex_translation{0.0f, 0.0f};
  bool tex_uniform = false;
  TexcoordOrigin tex_origin = TexcoordOrigin::TopLeft;
  float reflectance = 0.0f;
  float ior = 1.0f;
  float transmisive = 0.0f;
  float metallic = 0.5f;
  float roughness = 0.5f;
  bool flip_tangent_u = false;
  bool flip_tangent_v = false;
  std::vector<Layer> layers;
  AlphaMode alpha_mode;
  std::array<float, 2> detail_repeat{1.0f, 1.0f};
  float detail_strength = 1.0f;
  bool both_side = false;
  std::uint32_t depth_bias = 0;
  bool cast_shadow = true;
  bool operator==(const Material&) const = default;
};

// Catalogues keyed by asset name. Entry order carries no meaning; an ordered
// map keeps debug output and iteration reproducible.
struct AssetSpecs {
  std::map<std::string, MeshAsset> meshes;
  std::map<std::string, Material> materials;
  std::map<std::string, Texture> textures;
  std::optional<std::string> skybox;
  std::map<std::string, HFieldSource> hfields;
  std::map<std::string, GaussianCloudSpec> gaussian_clouds;
  bool operator==(const AssetSpecs&) const = default;
};

// Rewrites every file path of the catalogues as base joined with it,
// normalised: relative paths become relative to `base`, absolute ones stay.
void resolve_asset_paths(AssetSpecs& assets, const Path& base);

KVX_ENUM(Mark, KVX_UNIT("None_"), KVX_UNIT("Edge"), KVX_UNIT("Cross"), KVX_UNIT("Random"));
KVX_RECORD(BuildinAttr, KVX_REQ(rgb1), KVX_REQ(rgb2), KVX_REQ(width), KVX_REQ(height),
           KVX_REQ(mark), KVX_REQ(markrgb));
KVX_RECORD(DynamicTextureDesc, KVX_REQ(width), KVX_REQ(height), KVX_DEF(channels),
           KVX_DEF(per_instance));
KVX_ENUM(TextureSource, KVX_NEWTYPE("File"), KVX_NEWTYPE("Gradient"), KVX_NEWTYPE("Checker"),
         KVX_NEWTYPE("Flat"), KVX_NEWTYPE("Dynamic"));
KVX_ENUM(TextureType, KVX_UNIT("D2"), KVX_UNIT("Skybox"), KVX_UNIT("EnvHDR"), KVX_UNIT("EnvDiff"),
         KVX_UNIT("EnvSpec"), KVX_UNIT("Probe"));
KVX_ENUM(ColorSpace, KVX_UNIT("Srgb"), KVX_UNIT("Linear"));
KVX_ENUM(SkyboxLayout, KVX_UNIT("Right"), KVX_UNIT("Left"), KVX_UNIT("Up"), KVX_UNIT("Down"),
         KVX_UNIT("Front"), KVX_UNIT("Back"), KVX_UNIT("Ignore"), KVX_UNIT("Unsupported"));
KVX_RECORD(Texture, KVX_OPT(name), KVX_REQ(source), KVX_REQ(type_), KVX_REQ(color_space),
           KVX_REQ(gen_mipmaps), KVX_DEF(compress), KVX_OPT(grid_size), KVX_OPT(grid_layout));
KVX_ENUM(MaterialRole, KVX_UNIT("Rgb"), KVX_UNIT("Normal"), KVX_UNIT("Orm"), KVX_UNIT("Emissive"),
         KVX_UNIT("Rgba"), KVX_UNIT("DetailNormal"));
KVX_RECORD(Layer, KVX_OPT(texture_name), KVX_REQ(role));
KVX_ENUM(AlphaMode, KVX_UNIT("Opaque"), KVX_NEWTYPE("Mask"), KVX_UNIT("Blend"),
         KVX_UNIT("Multiply"));
KVX_ENUM(TexcoordOrigin, KVX_UNIT("TopLeft"), KVX_UNIT("BottomLeft"));
KVX_RECORD_DEFAULT(Material, KVX_DEF(name), KVX_DEF(color), KVX_DEF(emissive),
                   KVX_DEF(emissive_intensity), KVX_DEF(specular_color), KVX_DEF(texture_name),
                   KVX_DEF(tex_repeat), KVX_DEF(tex_translation), KVX_DEF(tex_uniform),
                   KVX_DEF(tex_origin), KVX_DEF(reflectance), KVX_DEF(ior), KVX_DEF(transmisive),
                   KVX_DEF(metallic), KVX_DEF(roughness), KVX_DEF(flip_tangent_u),
                   KVX_DEF(flip_tangent_v), KVX_DEF(layers), KVX_DEF(alpha_mode),
                   KVX_DEF(detail_repeat), KVX_DEF(detail_strength), KVX_DEF(both_side),
                   KVX_DEF(depth_bias), KVX_DEF(cast_shadow));
KVX_RECORD_DEFAULT(AssetSpecs, KVX_DEF(meshes), KVX_DEF(materials), KVX_DEF(textures),
                   KVX_DEF(skybox), KVX_DEF(hfields), KVX_DEF(gaussian_clouds));

}  // namespace brevant_scene_descriptor
