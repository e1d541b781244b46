#pragma once
// Which geom each low-level collider was made from, so that a world's own
// geometry sizes (kavelune_core::model::GeomSizes, per geom) can be applied
// to the colliders' bounds.

#include <cstdint>
#include <string_view>
#include <vector>

#include "kavelune-broadphase/type_paths.h"
#include "kavelune-core/model/geom_sizes.h"

namespace kavelune_broadphase {

using kavelune_core::model::GeomSizes;

inline constexpr std::uint64_t kNoGeom = ~std::uint64_t{0};

// Per collider its geom, kNoGeom for none.
struct ColliderGeomTable {
  static constexpr std::string_view kTypePath = type_paths::kColliderGeomTable;
  std::vector<std::uint64_t> collider_geom;
};

}  // namespace kavelune_broadphase
