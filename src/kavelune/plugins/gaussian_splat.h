#pragma once
// The scene's Gaussian splats with the links they hang on, and the catalogue
// of clouds they show, for the renderer; no simulation stage reads it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-core/anyset.h"
#include "kavelune/plugins/scene_link_walk.h"

namespace kavelune {

using GaussianCloudCatalogue = std::map<std::string, brevant_scene_descriptor::GaussianCloudSpec>;

struct GaussianSplatModel {
  static constexpr std::string_view kTypePath =
      "kavelune::plugins::gaussian_splat::model::GaussianSplatModel";
  std::vector<Attached<brevant_scene_descriptor::GaussianSplat>> splats;
  GaussianCloudCatalogue catalogue;  // entries no splat names stay
};

// World splats, then each link's in walk order, with a copy of the
// catalogue. A splat whose asset is not in the catalogue is fatal with
// "Gaussian splat '<name>' references unknown asset '<asset>'.": the load
// and compile roads refuse such a scene first, as an ordinary error.
GaussianSplatModel collect_gaussian_splats(const brevant_scene_descriptor::World& world,
                                           const GaussianCloudCatalogue& catalogue);

// The build of the splat compile plug-in: inserts the collected model.
void build_gaussian_splats(const brevant_scene_descriptor::World& world,
                           const GaussianCloudCatalogue& catalogue, kavelune_core::AnySet& model);

}  // namespace kavelune
