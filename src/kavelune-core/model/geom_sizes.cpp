#include "kavelune-core/model/geom_sizes.h"

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/world_override.h"

namespace kavelune_core::model {

const GeomSizes* geom_sizes_of(const AnySet& model, const AnySet& world) {
  return override_or_model<GeomSizes>(model, world);
}

void write_geom_size(const AnySet& model, AnySet& world, std::uint64_t geom,
                     const std::array<float, 3>& sizes) {
  // Checked before any copy, so a failed write leaves the world as it was.
  const GeomSizes* current = geom_sizes_of(model, world);
  if (current == nullptr) current = &model.get<GeomSizes>();  // "Type not found"
  kavel_utils::check_index(geom, current->sizes.size(), "geom sizes");
  const bool first = !world.contains<GeomSizes>();
  GeomSizes& own = override_for_write<GeomSizes>(model, world);
  if (first) own.revision = 0;  // the world's count starts with its copy
  own.sizes[geom] = sizes;
  ++own.revision;
}

}  // namespace kavelune_core::model
