#pragma once
// Sites: marker frames with a simple shape, attached to links or the world.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "brevant-scene-descriptor/reflect/schema.h"
#include "brevant-scene-descriptor/values.h"

namespace brevant_scene_descriptor {

enum class SiteShape : std::uint8_t { Sphere, Capsule, Cylinder, Box };

struct Site {
  std::optional<std::string> name;
  Vec3f position;
  Quatf orientation;
  SiteShape shape = SiteShape::Sphere;
  std::uint8_t group = 0;
  std::optional<std::string> material;
  Color rgba;
  std::array<float, 3> size{};
  std::optional<std::array<float, 6>> from_to;  // carried without effect
  bool operator==(const Site&) const = default;
};

KVX_ENUM(SiteShape, KVX_UNIT("Sphere"), KVX_UNIT("Capsule"), KVX_UNIT("Cylinder"), KVX_UNIT("Box"));
KVX_RECORD(Site, KVX_OPT(name), KVX_REQ(position), KVX_REQ(orientation), KVX_REQ(shape),
           KVX_REQ(group), KVX_OPT(material), KVX_REQ(rgba), KVX_REQ(size), KVX_OPT(from_to));

}  // namespace brevant_scene_descriptor
