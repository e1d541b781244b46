#pragma once
// One convex hull for a whole canonical mesh: the hull of its (scaled)
// vertices, or, when that is impossible or unsafe (too many vertices, flat or
// non-finite bounds, a failed build), the hull of its widened bounding box.

#include <optional>
#include <string>
#include <variant>

#include "kavelune-mesh-cooking/records.h"

namespace kavelune_mesh_cooking {

struct SingleConvexResult {
  enum class Kind : std::uint8_t { Hull, AabbFallback, Failed };
  Kind kind = Kind::Failed;
  std::optional<CookedConvexHull> hull;  // Hull and AabbFallback
  std::string failure;                   // Failed
};

SingleConvexResult build_single_convex_hull(const CanonicalMesh& mesh,
                                            const std::optional<Vec3f>& scale);

}  // namespace kavelune_mesh_cooking
