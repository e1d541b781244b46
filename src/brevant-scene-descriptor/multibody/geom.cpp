#include "brevant-scene-descriptor/multibody/geom.h"

namespace brevant_scene_descriptor {

std::expected<void, std::string> Inertia::validate() const {
  if (!mass || *mass != 0.0f) return {};
  std::string names;
  auto add = [&](bool authored, const char* name) {
    if (!authored) return;
    if (!names.empty()) names += ", ";
    names += name;
  };
  add(pos.has_value(), "pos");
  add(orientation.has_value(), "orientation");
  add(diag_inertia.has_value(), "diag_inertia");
  if (names.empty()) return {};
  return std::unexpected("zero mass cannot be combined with authored inertial component(s): " +
                         names);
}

}  // namespace brevant_scene_descriptor
