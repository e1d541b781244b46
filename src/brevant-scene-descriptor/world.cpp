#include "brevant-scene-descriptor/world.h"

#include <fmt/format.h>

namespace brevant_scene_descriptor {
namespace {

const std::string& shown(const std::optional<std::string>& name) {
  static const std::string kUnnamed = "<unnamed>";
  return name ? *name : kUnnamed;
}

// Depth-first pre-order over a body's links; `index` counts links per body.
std::expected<void, std::string> check_link(const Link& link, std::size_t body,
                                            std::size_t& index) {
  const std::size_t link_index = index++;
  for (std::size_t g = 0; g < link.geoms.size(); ++g) {
    const Geometry& geom = link.geoms[g];
    if (auto r = geom.inertial.validate(); !r) {
      return std::unexpected(fmt::format(
          "Geometry '{}' at index {} on Link '{}' at body index {}, link index {} inertial "
          "validation failed: {}",
          shown(geom.name), g, shown(link.name), body, link_index, r.error()));
    }
  }
  for (const Link& child : link.children) {
    if (auto r = check_link(child, body, index); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> World::validate_geometry_inertials(const Hierarchy& hierarchy) {
  for (std::size_t b = 0; b < hierarchy.bodies.size(); ++b) {
    const Body& body = hierarchy.bodies[b];
    if (auto r = body.validate(); !r) {
      return std::unexpected(fmt::format("Body at index {} validation failed: {}", b, r.error()));
    }
    std::size_t index = 0;
    if (auto r = check_link(body.link, b, index); !r) return r;
  }
  for (std::size_t g = 0; g < hierarchy.geoms.size(); ++g) {
    const Geometry& geom = hierarchy.geoms[g];
    if (auto r = geom.inertial.validate(); !r) {
      return std::unexpected(
          fmt::format("World Geometry '{}' at index {} inertial validation failed: {}",
                      shown(geom.name), g, r.error()));
    }
  }
  return {};
}

}  // namespace brevant_scene_descriptor
