#include "brevant-scene-descriptor/multibody/body.h"

namespace brevant_scene_descriptor {

std::expected<void, std::string> Body::validate() const {
  const bool base_joints = !link.joints.empty();
  if (free) {
    if (base_joints) return std::unexpected("Free body should not have joints in the base link.");
    if (mocap)
      return std::unexpected("Mocap body should not be free or have joints in the base link.");
    return {};
  }
  if (mocap && base_joints) {
    return std::unexpected("Mocap body should not be free or have joints in the base link.");
  }
  return {};
}

}  // namespace brevant_scene_descriptor
