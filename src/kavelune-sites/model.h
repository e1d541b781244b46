#pragma once
// kavelune-sites: named frames fixed to a link or to the world. The compile
// step collects them in site order (world sites, then each body's links
// depth first, each link's sites in order); sensors, equality constraints
// and the Python Site class find them by index or name. A site's Jacobian
// maps the dof velocities of its link's chain to its spatial velocity.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brevant-scene-descriptor/multibody/site.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/spatial.h"

namespace kavelune_hl {
struct ApparentModel;
}

namespace kavelune_sites {

namespace bsd = brevant_scene_descriptor;
using Index = std::uint64_t;
using kavelune_core::Real;

// tag 0: fixed to the world; tag 1: on apparent link `link`.
struct SiteLocation {
  std::uint64_t tag = 0;
  Index link = 0;
};

struct SiteRecord {
  SiteLocation location;
  bsd::Site site;
  kavelune_core::Mat3 rotation = kavelune_core::Mat3::Identity();  // of site.orientation
};

struct SiteModel {
  static constexpr std::string_view kTypePath = "kavelune_sites::model::SiteModel";
  std::vector<SiteRecord> sites;
  std::unordered_map<std::string, Index> names;  // a later site of the same name wins

  std::optional<Index> find(std::string_view name) const {
    auto it = names.find(std::string(name));
    if (it == names.end()) return std::nullopt;
    return it->second;
  }
};

// Velocity dofs moving a location: the link's own first, then each
// ancestor's up to (not including) the root link; empty for the world or a
// mocap body.
std::vector<Index> link_dof_chain(const kavelune_hl::ApparentModel& apparent,
                                  const kavelune_core::AnySet& model, SiteLocation location);

std::vector<Index> dof_vel_indices(const kavelune_core::AnySet& model, Index site);

// The site's world position in one world (its forward kinematics current).
kavelune_core::Vec3 site_world_position(const kavelune_core::AnySet& model,
                                        const kavelune_core::AnySet& data, Index site);

// The compact 6 x k Jacobian of a site, column by column (angular, then
// linear velocity in world axes), over dof_vel_indices(site).
std::vector<Real> jacobian(const kavelune_core::AnySet& model, const kavelune_core::AnySet& data,
                           Index site);

}  // namespace kavelune_sites
