#pragma once
// The height-field collision plug-in.
//
// A height field reaches the narrow phase as a plug-in shape (plug-in id
// 0xa92af226, the height field's id in the container's height-field
// storage). The plug-in turns one pair of a height field and a convex shape
// into pairs of that shape and one height-field triangle, filed into the
// height-field triangle lists, and marks the pair concave so that the
// contacts of all its triangles are collected and reduced to one manifold.
// It does no contact computation itself.
//
// Triangles are taken from the cells under the other shape's box (in the
// height field's frame) and kept when their box, reaching from the lowest
// float up to the triangle's highest corner, overlaps the shape's box
// strictly: anything under the terrain surface counts as touching it.
//
// A height field against an infinite plane or another height field has no
// contact rule: the pair is registered and files nothing, so it never
// reports. The plug-in keeps no state; it is used by the batch set's thread.

#include <memory>

#include "collision/phys-collision/collision_batches.h"

namespace phys_collision {

inline constexpr std::uint64_t kHeightFieldPluginId = 0xa92af226;

class HeightFieldPlugin final : public CollisionPlugin {
 public:
  bool enabled() const override { return true; }
  std::uint64_t plugin_id() const override { return kHeightFieldPluginId; }
  void clear() override {}
  void run(const ShapeContainer*, PairResults&, ManifoldSink&) override {}
  void add_pair(const PluginPairContext& context, const PairInput& input,
                const ShapeContainer* container) override;
};

}  // namespace phys_collision
