#include "kavel-utils/fatal.h"
#include "kavelune/plugins/gaussian_splat.h"
#include "kavelune/plugins/lights.h"

namespace kavelune {
namespace bsd = brevant_scene_descriptor;

Lights collect_lights(const bsd::World& world) {
  const Hierarchy& h = world.hierarchy;
  return Lights{collect_attached(h, h.lights, &Link::lights)};
}

void build_lights(const bsd::World& world, kavelune_core::AnySet& model) {
  model.insert(collect_lights(world));
}

GaussianSplatModel collect_gaussian_splats(const bsd::World& world,
                                           const GaussianCloudCatalogue& catalogue) {
  const Hierarchy& h = world.hierarchy;
  auto splats = collect_attached(
      h, h.gaussian_splats, &Link::gaussian_splats, [&](const auto&, const bsd::GaussianSplat& s) {
        if (!catalogue.contains(s.asset)) {
          kavel_utils::fatal("Gaussian splat '{}' references unknown asset '{}'.",
                             s.name.value_or("<unnamed>"), s.asset);
        }
      });
  return GaussianSplatModel{std::move(splats), catalogue};
}

void build_gaussian_splats(const bsd::World& world, const GaussianCloudCatalogue& catalogue,
                           kavelune_core::AnySet& model) {
  model.insert(collect_gaussian_splats(world, catalogue));
}

}  // namespace kavelune
