#pragma once
// Gaussian-cloud assets and their placed instances.

#include <cstdint>
#include <optional>
#include <string>

#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

struct GaussianCloudSource {
  Path path;
  std::optional<std::string> content_type;
  bool operator==(const GaussianCloudSource&) const = default;
};

struct GaussianCloudSpec {
  GaussianCloudSource source;
  bool operator==(const GaussianCloudSpec&) const = default;
};

struct GaussianSplat {
  std::optional<std::string> name;
  std::string asset;  // a key of AssetSpecs::gaussian_clouds
  Vec3f position;
  Quatf orientation;
  Vec3f scale{{1.0f, 1.0f, 1.0f}};
  float opacity = 1.0f;
  float splat_scale = 1.0f;
  std::uint8_t group = 0;
  bool operator==(const GaussianSplat&) const = default;
};

KVX_RECORD_DEFAULT(GaussianCloudSource, KVX_DEF(path), KVX_DEF(content_type));
KVX_RECORD_DEFAULT(GaussianCloudSpec, KVX_DEF(source));
KVX_RECORD_DEFAULT(GaussianSplat, KVX_DEF(name), KVX_DEF(asset), KVX_DEF(position),
                   KVX_DEF(orientation), KVX_DEF(scale), KVX_DEF(opacity), KVX_DEF(splat_scale),
                   KVX_DEF(group));

}  // namespace brevant_scene_descriptor
