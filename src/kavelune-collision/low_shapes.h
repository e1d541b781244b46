#pragma once
// The narrow phase's own copies of a model's heavy shapes (convex hulls, SDF
// octree fields, height fields) in a ShapeContainer, with the tables from
// the model's asset ids to container shape ids, and the conversion of a
// collider's model Shape into the narrow-phase shape value.
//
// Built once per compile, read-only afterwards: every worker converts shapes
// concurrently without locks. The conversion never allocates.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collision/phys-geom/narrow_shape.h"
#include "collision/phys-geom/shape_container.h"
#include "kavelune-collision/model.h"
#include "kavelune-collision/type_paths.h"
#include "kavelune-core/model/collider.h"

namespace kavelune_collision {

using phys_geom::NarrowShape;
using phys_geom::ShapeId;

struct ComplexLowCollisionShapes {
  static constexpr std::string_view kTypePath = type_paths::kComplexLowCollisionShapes;

  std::vector<ShapeId> hull_ids;  // per runtime convex hull id
  std::vector<ShapeId> sdf_ids;   // per runtime SDF id
  phys_geom::ShapeContainer container;
  std::unordered_map<std::uint64_t, ShapeId> hfield_ids;  // none: building it failed

  // Moves the cooked hulls and SDF octrees and the height fields used by
  // colliders into the container. Broken inputs are fatal with their texts;
  // a height field that cannot be built prints one line on standard output
  // and maps to the null id.
  static ComplexLowCollisionShapes make(const kavelune_core::AnySet& model,
                                        std::span<const CookedConvexHull> hulls,
                                        std::span<const CookedSdfOctree> sdfs);
};

// The narrow-phase shape of a model shape; nothing when the collider takes
// part in no contact test. Invalid sizes and ids are fatal with fixed texts.
std::optional<NarrowShape> to_narrow_phase_shape(const kavelune_core::model::Shape& shape,
                                                 const ComplexLowCollisionShapes* complex);

}  // namespace kavelune_collision
