#pragma once
// Per-world geometry sizes. The model holds every geom's compiled sizes; a
// world gets its own copy at its first size write and every reader goes
// through geom_sizes_of, which falls back to the model. `revision` counts the
// world's writes (0 in the model, 1 after the first write), so caches of
// bounds derived from the sizes know when to recompute.
//
// Sizes per geom, three floats: sphere radius; cylinder and capsule radius,
// half height; cuboid and ellipsoid three half sizes.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kavelune-core/anyset.h"
#include "kavelune-core/type_paths.h"

namespace kavelune_core::model {

struct GeomSizes {
  static constexpr std::string_view kTypePath = type_paths::kGeomSizes;
  std::vector<std::array<float, 3>> sizes;  // per geom
  std::uint64_t revision = 0;
};

// The world's sizes when it has its own, else the model's (nullptr when
// neither holds any).
const GeomSizes* geom_sizes_of(const AnySet& model, const AnySet& world);

// Writes one geom's sizes into the world's own copy, making the copy from the
// model's sizes first when the world has none. The geom index is checked.
void write_geom_size(const AnySet& model, AnySet& world, std::uint64_t geom,
                     const std::array<float, 3>& sizes);

}  // namespace kavelune_core::model
