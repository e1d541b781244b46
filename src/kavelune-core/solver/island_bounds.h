#pragma once
// The world box around an island: the view that frames one island of a step
// reads it from the island's report entry and the world's link poses.

#include "kavelune-core/anyset.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/solver/islanded_solve.h"

namespace kavelune_core::solver {

struct IslandBounds {
  Vec3 min;
  Vec3 max;
};

// The axis-aligned world box enclosing every collider of the island's links
// (the entry's articulation link ranges), each collider's box in its link's
// frame placed at the link's world pose. Colliders without a box (infinite
// planes) are skipped; a NaN coordinate never replaces a bound. With no
// collider the box is empty: min +3.4028235e38 and max -3.4028235e38 on
// every axis. A link or collider index outside the model or the poses is
// fatal.
IslandBounds island_bounds(const IslandSolveReport& island, const AnySet& model,
                           const data::GlobalTransforms& poses);

}  // namespace kavelune_core::solver
