#include "kavelune-broadphase/geom_sizes.h"

#include "kavel-utils/fatal.h"

namespace kavelune_broadphase {

const GeomSizes* geom_sizes_of(const kavelune_core::AnySet& model,
                               const kavelune_core::AnySet& world) {
  if (const GeomSizes* own = world.try_get<GeomSizes>()) return own;
  return model.try_get<GeomSizes>();
}

void write_geom_size(const kavelune_core::AnySet& model, kavelune_core::AnySet& world,
                     std::uint64_t geom, const std::array<float, 3>& sizes) {
  GeomSizes* own = world.try_get_mut<GeomSizes>();
  if (own == nullptr) {
    const GeomSizes* base = model.try_get<GeomSizes>();
    if (base == nullptr) kavel_utils::fatal("Type not found: {}", GeomSizes::kTypePath);
    GeomSizes copy = *base;
    copy.revision = 0;
    own = &world.insert<GeomSizes>(std::move(copy));
  }
  kavel_utils::check_index(geom, own->sizes.size(), "geom sizes");
  own->sizes[geom] = sizes;
  ++own->revision;
}

}  // namespace kavelune_broadphase
