#pragma once
// Mesh and height-field assets, and the convex-decomposition settings.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

// Per-vertex arrays; lengths and index ranges are checked by the consumers.
struct MeshData {
  VecArray<Vec3f> vertices;
  std::optional<VecArray<Vec3u>> triangles;
  std::optional<VecArray<Vec2f>> texcoord;
  std::optional<VecArray<Vec3f>> normal;
  std::optional<VecArray<Vec4f>> tangents;
  std::string name;
  bool operator==(const MeshData&) const = default;
};

struct MeshSource {
  struct Path {
    brevant_scene_descriptor::Path path;
    std::set<std::string> using_meshes;
    bool operator==(const Path&) const = default;
  };
  struct Buffer {
    MeshData data;
    bool operator==(const Buffer&) const = default;
  };
  std::variant<Path, Buffer> value;
  bool operator==(const MeshSource&) const = default;
};

// Mesh space to geometry space: subtract the position, apply the inverse rotation.
struct MeshTransform {
  std::optional<Vec3f> position;
  std::optional<Quatf> rotation;
  std::optional<Vec3f> scale;
  bool operator==(const MeshTransform&) const = default;
};

enum class MeshCollisionCookPolicy : std::uint8_t { Default, ConvexDecomposition, Sdf };

struct MeshAsset {
  MeshSource source;
  MeshTransform transform;
  MeshCollisionCookPolicy collision_cooking = MeshCollisionCookPolicy::Default;
  bool operator==(const MeshAsset&) const = default;
};

enum class CoACDPreprocessMode : std::uint8_t { Auto, On, Off };
enum class CoACDApxMode : std::uint8_t { Ch, Box };

// Approximate convex decomposition settings; ranges are checked by the stage
// that runs it.
struct CoACDConfig {
  double threshold = 0.1;
  std::int32_t max_convex_hull = 64;
  CoACDPreprocessMode preprocess_mode = CoACDPreprocessMode::Auto;
  std::int32_t prep_resolution = 50;
  std::int32_t sample_resolution = 2000;
  std::int32_t mcts_nodes = 20;
  std::int32_t mcts_iteration = 5;
  std::int32_t mcts_max_depth = 1;
  bool pca = false;
  bool merge = false;
  bool decimate = false;
  std::int32_t max_ch_vertex = 256;
  bool extrude = false;
  double extrude_margin = 0.01;
  CoACDApxMode apx_mode = CoACDApxMode::Ch;
  std::uint32_t seed = 0;
  bool real_metric = false;
  bool operator==(const CoACDConfig&) const = default;
};

struct HFieldSourceType {
  struct Path {
    brevant_scene_descriptor::Path path;
    std::optional<std::string> content_type;
    bool operator==(const Path&) const = default;
  };
  // Heights before height_scale, row-major, row 0 on the -Y side.
  struct Buffer {
    std::vector<float> hfield;
    std::string name;
    bool operator==(const Buffer&) const = default;
  };
  std::variant<Path, Buffer> value;
  bool operator==(const HFieldSourceType&) const = default;
};

struct HFieldSource {
  std::uint64_t ncol = 0;
  std::uint64_t nrow = 0;
  std::array<float, 2> size{};  // world-space X and Y extent
  float height_scale = 0.0f;
  HFieldSourceType source_type;
  bool operator==(const HFieldSource&) const = default;
};

KVX_RECORD(MeshData, KVX_REQ(vertices), KVX_REQ(triangles), KVX_REQ(texcoord), KVX_REQ(normal),
           KVX_REQ(tangents), KVX_REQ(name));
KVX_STRUCT_VARIANT(MeshSource::Path, "MeshSource", "Path", KVX_REQ(path), KVX_DEF(using_meshes));
KVX_STRUCT_VARIANT(MeshSource::Buffer, "MeshSource", "Buffer", KVX_REQ(data));
KVX_ENUM(MeshSource, KVX_STRUCT("Path"), KVX_STRUCT("Buffer"));
KVX_RECORD(MeshTransform, KVX_OPT(position), KVX_OPT(rotation), KVX_OPT(scale));
KVX_ENUM(MeshCollisionCookPolicy, KVX_UNIT("Default"), KVX_UNIT("ConvexDecomposition"),
         KVX_UNIT("Sdf"));
KVX_RECORD(MeshAsset, KVX_REQ(source), KVX_DEF(transform), KVX_DEF(collision_cooking));
KVX_ENUM(CoACDPreprocessMode, KVX_UNIT("Auto"), KVX_UNIT("On"), KVX_UNIT("Off"));
KVX_ENUM(CoACDApxMode, KVX_UNIT("Ch"), KVX_UNIT("Box"));
KVX_RECORD(CoACDConfig, KVX_REQ(threshold), KVX_REQ(max_convex_hull), KVX_REQ(preprocess_mode),
           KVX_REQ(prep_resolution), KVX_REQ(sample_resolution), KVX_REQ(mcts_nodes),
           KVX_REQ(mcts_iteration), KVX_REQ(mcts_max_depth), KVX_REQ(pca), KVX_REQ(merge),
           KVX_REQ(decimate), KVX_REQ(max_ch_vertex), KVX_REQ(extrude), KVX_REQ(extrude_margin),
           KVX_REQ(apx_mode), KVX_REQ(seed), KVX_REQ(real_metric));
KVX_STRUCT_VARIANT(HFieldSourceType::Path, "HFieldSourceType", "Path", KVX_REQ(path),
                   KVX_OPT(content_type));
KVX_STRUCT_VARIANT(HFieldSourceType::Buffer, "HFieldSourceType", "Buffer", KVX_REQ(hfield),
                   KVX_REQ(name));
KVX_ENUM(HFieldSourceType, KVX_STRUCT("Path"), KVX_STRUCT("Buffer"));
KVX_RECORD(HFieldSource, KVX_REQ(ncol), KVX_REQ(nrow), KVX_REQ(size), KVX_REQ(height_scale),
           KVX_REQ(source_type));

}  // namespace brevant_scene_descriptor
