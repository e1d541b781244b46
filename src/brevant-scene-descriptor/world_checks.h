#pragma once
// Read-only consistency checks of a whole World: names unique within each
// namespace, and every Gaussian splat naming a cloud of the catalogue. Each
// check walks the world in a fixed order and reports only the first problem,
// as the message a loader or a merge shows; the world is never changed.
//
// Link trees are walked bodies in list order, each body depth first from its
// root link (a link's own items before its children, children in list
// order). Items without a name never clash.

#include <expected>
#include <string>

#include "brevant-scene-descriptor/world.h"

namespace brevant_scene_descriptor {

// Namespaces, in the order they are checked: actuators; sensors (all six
// kinds share one); equality constraints (the three kinds share one); the
// instances of each plug-in; tendons; keyframes; joints; geoms; sites; links;
// cameras; lights; Gaussian splats. World-level geoms, sites, cameras, lights
// and splats share their namespace with the link-level ones and come first.
std::expected<void, std::string> check_duplicate_names(const World& world);

// The world-level splats, then every link's splats in walk order: the first
// whose asset is not a key of assets.gaussian_clouds gives
// "Gaussian splat '<name or <unnamed>>' references unknown asset '<asset>'.".
std::expected<void, std::string> check_gaussian_splat_assets(const World& world);

}  // namespace brevant_scene_descriptor
