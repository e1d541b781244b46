#include "kavelune-hl/model/compile_error.h"

#include <fmt/format.h>

#include "kavel-utils/text.h"

namespace kavelune_hl {

namespace {

std::string quoted_name(const std::optional<std::string>& name) {
  std::string out;
  kavel_utils::append_debug_str(out, name ? *name : std::string("<unnamed>"));
  return out;
}

// Prefix of each kind that renders its one text field after it.
constexpr const char* kTextPrefix[] = {
    "Asset loading failed: ",         "Missing required dependency: ",
    "Mesh not found in assets: ",     "Mesh has no vertices, cannot compute primitive shape: ",
    "Mesh cooking failed: ",          "Unsupported primitive shape type: ",
    "Invalid sensor configuration: ",
};

}  // namespace

CompileError CompileError::non_positive_link_mass(std::optional<std::string> link, float mass,
                                                  bool visual_shapes_only) {
  CompileError e;
  e.kind = Kind::NonPositiveLinkMass;
  e.link_name = std::move(link);
  e.mass = mass;
  e.visual_shapes_only = visual_shapes_only;
  return e;
}

CompileError CompileError::invalid_inertia(std::string message, std::uint64_t link_index,
                                           std::optional<std::string> link_name,
                                           std::optional<std::uint64_t> geom_index,
                                           std::optional<std::string> geom_name) {
  CompileError e;
  e.kind = Kind::InvalidInertia;
  e.text = std::move(message);
  e.link_index = link_index;
  e.link_name = std::move(link_name);
  e.geom_index = geom_index;
  e.geom_name = std::move(geom_name);
  return e;
}

std::string CompileError::message() const {
  switch (kind) {
    case Kind::NonPositiveLinkMass: {
      std::string out = fmt::format("Dynamic link {} must have positive mass, got {}",
                                    quoted_name(link_name), kavel_utils::display_number(mass));
      // What a URDF link without <inertial> whose only shapes are visuals
      // becomes: say so in the terms of that file.
      if (visual_shapes_only)
        out +=
            ": it has no inertial and only shapes that neither collide nor weigh anything (in a "
            "URDF: no <inertial> and no collision shape)";
      return out;
    }
    case Kind::InvalidInertia:
      if (geom_index) {
        return fmt::format(
            "Invalid inertia for Geometry index {} ({}) on Link at link index {} "
            "({}): {}",
            *geom_index, quoted_name(geom_name), link_index, quoted_name(link_name), text);
      }
      return fmt::format("Invalid inertia for Link at link index {} ({}): {}", link_index,
                         quoted_name(link_name), text);
    case Kind::Scene:
      return text;
    default:
      return kTextPrefix[static_cast<int>(kind)] + text;
  }
}

}  // namespace kavelune_hl
