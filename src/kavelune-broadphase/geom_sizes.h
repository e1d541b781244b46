#pragma once
// Per-world geometry sizes. The model holds every geom's compiled sizes; a
// world gets its own copy at its first size write (copy on first write) and
// every reader goes through geom_sizes_of, which falls back to the model.
// `revision` grows by one at every write, so caches of derived bounds know
// when to recompute.
//
// Sizes per geom, three floats: sphere radius; cylinder and capsule radius,
// half height; cuboid and ellipsoid three half sizes.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kavelune-core/anyset.h"

namespace kavelune_broadphase {

inline constexpr std::uint64_t kNoGeom = ~std::uint64_t{0};

struct GeomSizes {
  static constexpr std::string_view kTypePath = "zovizazu_ra::model::collider::GeomSizes";
  std::vector<std::array<float, 3>> sizes;  // per geom
  std::uint64_t revision = 0;
};

// Which geom each low-level collider was made from (kNoGeom for none).
struct ColliderGeomTable {
  static constexpr std::string_view kTypePath =
      "kavelune_broadphase::impls::model::ColliderGeomTable";
  std::vector<std::uint64_t> collider_geom;
};

// The world's sizes when it has its own, else the model's (nullptr when
// neither holds any).
const GeomSizes* geom_sizes_of(const kavelune_core::AnySet& model,
                               const kavelune_core::AnySet& world);

// Writes one geom's sizes into the world's own copy, making the copy from
// the model's sizes first when the world has none. The geom index is
// checked.
void write_geom_size(const kavelune_core::AnySet& model, kavelune_core::AnySet& world,
                     std::uint64_t geom, const std::array<float, 3>& sizes);

}  // namespace kavelune_broadphase
