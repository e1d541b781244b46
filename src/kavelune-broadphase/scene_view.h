#pragma once
// The broad phase's read-only view of a low-level scene: the node forest
// (links first, node 0 the world link, then one node per mocap body) and, per
// collider, its node, local pose and collision mask. It is built once per
// model from the low-level scene so that the searches walk flat arrays and do
// not depend on how the scene stores its links.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "kavel-utils/fatal.h"
#include "kavelune-broadphase/aabb.h"

namespace kavelune_broadphase {

inline constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();

struct ColliderEntry {
  std::uint32_t node = 0;  // link index, or link count + mocap index
  Quatf local_rotation = Quatf::Identity();
  Vec3f local_position = Vec3f::Zero();
  std::uint32_t group = 1;  // collision mask words
  std::uint32_t collide_with = 1;
};

// Compressed lists: entries of node n are items[offsets[n] .. offsets[n + 1]).
struct NodeLists {
  std::vector<std::uint32_t> offsets{0};
  std::vector<std::uint64_t> items;

  std::span<const std::uint64_t> of(std::size_t n) const {
    return {items.data() + offsets[n], items.data() + offsets[n + 1]};
  }
};

struct SceneTopology {
  int shape_axis = 2;  // local axis of capsules, cylinders and plane normals
  std::uint32_t link_count = 1;
  std::uint32_t mocap_count = 0;
  std::vector<std::uint32_t> parent;  // per node; kNoParent for the world link
  NodeLists children;                 // node 0: the world link's children, then the mocap nodes
  NodeLists own_colliders;            // per node, in the scene's list order
  std::vector<ColliderEntry> colliders;

  std::size_t node_count() const { return parent.size(); }
};

// Builds a topology from per-link parents and per-collider entries; used by the
// model builder's adapter and by tests. `link_parent[0]` must be kNoParent and
// every other parent must be smaller than its link (tree order). Children and
// own colliders keep index order.
struct TopologyInput {
  int shape_axis = 2;
  std::vector<std::uint32_t> link_parent;  // per link
  std::vector<std::vector<std::uint32_t>>
      link_children;  // optional explicit order; empty = by index
  std::uint32_t mocap_count = 0;
  std::vector<ColliderEntry> colliders;
};

SceneTopology make_topology(const TopologyInput& in);

// Axis of a plane normal and of capsule/cylinder length: 2 means z, 1 means y,
// anything else x.
inline int long_axis(int shape_axis) {
  return shape_axis == 2 ? 2 : shape_axis == 1 ? 1 : 0;
}

}  // namespace kavelune_broadphase
