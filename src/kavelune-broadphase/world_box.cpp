#include "kavelune-broadphase/world_box.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace kavelune_broadphase {

NodePose pose_from_transform(const NodeTransform& t) {
  // Row-major orientation R = E^T: m[3i + j] = R(i, j) = E(j, i).
  float m[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[3 * i + j] = static_cast<float>(t.E(j, i));
  float x, y, z, w;
  const float trace = m[0] + m[4] + m[8];
  if (trace > 0.0f) {
    const float s = 2.0f * std::sqrt(1.0f + trace);
    x = (m[7] - m[5]) / s;
    y = (m[2] - m[6]) / s;
    z = (m[3] - m[1]) / s;
    w = 0.25f * s;
  } else if (m[0] > m[4] && m[0] > m[8]) {
    const float s = 2.0f * std::sqrt(1.0f + m[0] - m[4] - m[8]);
    x = 0.25f * s;
    y = (m[1] + m[3]) / s;
    z = (m[2] + m[6]) / s;
    w = (m[7] - m[5]) / s;
  } else if (m[4] > m[8]) {
    const float s = 2.0f * std::sqrt(1.0f + m[4] - m[0] - m[8]);
    x = (m[1] + m[3]) / s;
    y = 0.25f * s;
    z = (m[5] + m[7]) / s;
    w = (m[2] - m[6]) / s;
  } else {
    const float s = 2.0f * std::sqrt(1.0f + m[8] - m[0] - m[4]);
    x = (m[2] + m[6]) / s;
    y = (m[5] + m[7]) / s;
    z = 0.25f * s;
    w = (m[3] - m[1]) / s;
  }
  return NodePose{Quatf(w, x, y, z), t.r.cast<float>()};
}

NodePose pose_from_global_transforms(std::span<const NodeTransform> transforms, std::size_t node) {
  kavel_utils::check_index(node, transforms.size(), "node of the global transforms");
  return pose_from_transform(transforms[node]);
}

WorldBox collider_world_box(const BroadPhaseShape& shape, const ColliderEntry& collider,
                            const NodePose& owner) {
  const Quatf q = owner.rotation * collider.local_rotation;
  const Vec3f p = owner.position + owner.rotation * collider.local_position;
  if (!shape.is_bounded()) return WorldBox::of_pose(q, p);
  const Vec3f center = box_center(shape.local_box);
  return WorldBox::of_box(oriented_box_aabb(q, p + q * center, box_half_extents(shape.local_box)));
}

void collider_world_boxes_of_range(std::span<const ColliderEntry> colliders,
                                   std::span<const BroadPhaseShape> shapes, std::size_t begin,
                                   std::size_t end, std::span<const NodeTransform> transforms,
                                   std::vector<WorldBox>& out) {
  for (std::size_t c = begin; c < end; ++c) {
    const NodePose pose = pose_from_global_transforms(transforms, colliders[c].node);
    out.push_back(collider_world_box(shapes[c], colliders[c], pose));
  }
}

void update_world_boxes(std::vector<WorldBox>& boxes, std::span<const ColliderEntry> colliders,
                        std::span<const BroadPhaseShape> shapes,
                        std::span<const NodeTransform> transforms) {
  if (shapes.size() != colliders.size()) {
    kavel_utils::fatal("{} collider shapes for {} colliders", shapes.size(), colliders.size());
  }
  if (boxes.size() != colliders.size()) {
    boxes.clear();
    collider_world_boxes_of_range(colliders, shapes, 0, colliders.size(), transforms, boxes);
    return;
  }
  for (std::size_t c = 0; c < colliders.size(); ++c) {
    if (colliders[c].node == 0) continue;
    const NodePose pose = pose_from_global_transforms(transforms, colliders[c].node);
    boxes[c] = collider_world_box(shapes[c], colliders[c], pose);
  }
}

Vec3f plane_normal(const Quatf& q, int shape_axis) {
  const float x = q.x(), y = q.y(), z = q.z(), w = q.w();
  switch (long_axis(shape_axis)) {
    case 0:
      return {w * w + x * x - y * y - z * z, 2 * (x * y + z * w), 2 * (x * z - y * w)};
    case 1:
      return {2 * (x * y - z * w), w * w - x * x + y * y - z * z, 2 * (y * z + x * w)};
    default:
      return {2 * (x * z + y * w), 2 * (y * z - x * w), w * w - x * x - y * y + z * z};
  }
}

bool box_reaches_plane(const Aabb3& box, const Vec3f& normal, const Vec3f& point, float margin) {
  float lowest = 0.0f;
  for (int k = 0; k < 3; ++k) lowest += normal[k] * (normal[k] >= 0.0f ? box.min[k] : box.max[k]);
  const float d = lowest - normal.dot(point);
  return margin >= d;  // false for NaN
}

}  // namespace kavelune_broadphase
