#pragma once
// Collider lowering: one geom at a time onto the link or mocap entry that
// carries it. Internal to the link-tree lowering.

#include <vector>

#include "kavelune-hl/compile/linktree/lower.h"

namespace kavelune_hl {

class GeomLowering {
 public:
  GeomLowering(kavelune_core::model::SceneBuilder& builder, const LoweringInput& input,
               std::size_t geom_count);

  // Appends the geom's material and adds its colliders (none for an empty
  // mask) to `owner` of kind `owner_kind`.
  void lower(const MergeGeom& g, kavelune_core::model::OwnerKind owner_kind, Index owner);
  // Every geom's range, once all were lowered ("LowGeometryMap is not set"
  // otherwise).
  std::vector<LowGeometryMap> finish() const;

 private:
  kavelune_core::model::SceneBuilder& b_;
  const LoweringInput& in_;
  std::vector<std::optional<LowGeometryMap>> maps_;
};

}  // namespace kavelune_hl
