#pragma once
// A body: one multibody, a tree of links under its base link.

#include <expected>
#include <optional>
#include <string>

#include "brevant-scene-descriptor/multibody/link.h"
#include "brevant-scene-descriptor/reflect/schema.h"

namespace brevant_scene_descriptor {

struct Body {
  Link link;
  bool mocap = false;             // only for a fixed body
  std::optional<FreeJoint> free;  // a floating base; base-link joints must be empty

  // Structural checks of the base: a free body has no base joints, a mocap
  // body is fixed.
  std::expected<void, std::string> validate() const;
  bool operator==(const Body&) const = default;
};

KVX_RECORD_DEFAULT(Body, KVX_DEF(link), KVX_DEF(mocap), KVX_DEF(free));

}  // namespace brevant_scene_descriptor
