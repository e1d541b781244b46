#pragma once
// Per-collider bounds: the local box of each collider (already inflated by its
// margin) or, for an infinite plane, only its margin; and the world entry of
// each collider for one step: a world box, or the plane's world pose.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kavelune-broadphase/aabb.h"
#include "kavelune-broadphase/scene_view.h"
#include "kavelune-core/spatial.h"

namespace kavelune_broadphase {

struct BroadPhaseShape {
  enum class Tag : std::uint32_t { Bounded = 0, Unbounded = 1 };
  Tag tag = Tag::Bounded;
  Aabb3 local_box;      // Bounded: the box in the collider's frame
  float margin = 0.0f;  // Unbounded: the plane's margin

  static BroadPhaseShape bounded(const Aabb3& b) { return {Tag::Bounded, b, 0.0f}; }
  static BroadPhaseShape unbounded(float margin) { return {Tag::Unbounded, {}, margin}; }
  bool is_bounded() const { return tag == Tag::Bounded; }
  friend bool operator==(const BroadPhaseShape&, const BroadPhaseShape&) = default;
};

struct WorldBox {
  bool bounded = true;
  Aabb3 box;                           // bounded
  Quatf rotation = Quatf::Identity();  // unbounded: the plane's world pose
  Vec3f translation = Vec3f::Zero();

  static WorldBox of_box(const Aabb3& b) { return {true, b, Quatf::Identity(), Vec3f::Zero()}; }
  static WorldBox of_pose(const Quatf& q, const Vec3f& p) { return {false, {}, q, p}; }
};

// One node's world transform as the kinematics store it: E maps world
// coordinates into the node's (the transpose of the node's orientation), r is
// the node's origin in the world.
using NodeTransform = kavelune_core::SpatialTransform;

struct NodePose {
  Quatf rotation = Quatf::Identity();
  Vec3f position = Vec3f::Zero();
};

// The node's orientation matrix to a quaternion by the trace method.
NodePose pose_from_transform(const NodeTransform& t);
NodePose pose_from_global_transforms(std::span<const NodeTransform> transforms, std::size_t node);

WorldBox collider_world_box(const BroadPhaseShape& shape, const ColliderEntry& collider,
                            const NodePose& owner);

// Entries of colliders [begin, end), appended to `out` in order.
void collider_world_boxes_of_range(std::span<const ColliderEntry> colliders,
                                   std::span<const BroadPhaseShape> shapes, std::size_t begin,
                                   std::size_t end, std::span<const NodeTransform> transforms,
                                   std::vector<WorldBox>& out);

// Refreshes the world entries in place. The list is rebuilt whole when its
// length differs from the collider count (first run, or emptied because the
// world's sizes changed); otherwise world-link colliders keep their entries.
void update_world_boxes(std::vector<WorldBox>& boxes, std::span<const ColliderEntry> colliders,
                        std::span<const BroadPhaseShape> shapes,
                        std::span<const NodeTransform> transforms);

// Plane column k of a unit quaternion's rotation matrix.
Vec3f plane_normal(const Quatf& q, int shape_axis);

// True when the box's lowest point along `normal` lies at most `margin` above
// the plane through `point`; NaN never reaches.
bool box_reaches_plane(const Aabb3& box, const Vec3f& normal, const Vec3f& point, float margin);

}  // namespace kavelune_broadphase
