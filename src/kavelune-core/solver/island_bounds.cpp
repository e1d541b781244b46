#include "kavelune-core/solver/island_bounds.h"

#include <limits>

#include "kavel-utils/fatal.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_core::solver {

IslandBounds island_bounds(const IslandSolveReport& island, const AnySet& model,
                           const data::GlobalTransforms& poses) {
  // The empty box is the largest float either way, in both precisions.
  const Real big = std::numeric_limits<float>::max();
  IslandBounds out{Vec3::Constant(big), Vec3::Constant(-big)};
  const auto& scene = model.get_data<model::LowPhyScene>();
  for (const auto& [first, end] : island.articulation_link_ranges) {
    for (std::uint64_t link = first; link < end; ++link) {
      kavel_utils::check_index(link, scene.links.size(), "island link");
      kavel_utils::check_index(link, poses.items.size(), "island link pose");
      const SpatialTransform& pose = poses.items[link];
      // E maps world coordinates into the link's: the link's rotation is E^T.
      const Mat3 rotation = pose.E.transpose();
      for (const model::Index c : scene.links[link].colliders) {
        kavel_utils::check_index(c, scene.colliders.size(), "link collider");
        const auto box = model::collider_owner_aabb(scene.colliders[c], model);
        if (!box) continue;
        const Vec3 center = rotation * box->center + pose.r;
        const Vec3 half = rotation.cwiseAbs() * box->half_extents;
        for (int k = 0; k < 3; ++k) {
          const Real lo = center[k] - half[k];
          const Real hi = center[k] + half[k];
          if (lo < out.min[k]) out.min[k] = lo;
          if (hi > out.max[k]) out.max[k] = hi;
        }
      }
    }
  }
  return out;
}

}  // namespace kavelune_core::solver
