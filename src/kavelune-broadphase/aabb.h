#pragma once
// Axis-aligned boxes of the broad phase: the collision geometry's box (32-bit
// floats, min then max) with the two operations the searches define on it.
// Overlap is strict on every axis: touching boxes do not overlap and a NaN
// coordinate never overlaps (every comparison with NaN is false). The union
// ignores a NaN bound, like the float min/max it is made of.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cmath>
#include <optional>

#include "collision/phys-geom/aabb3.h"

namespace kavelune_broadphase {

using Vec3f = Eigen::Vector3f;
using Quatf = Eigen::Quaternionf;

using Aabb3 = phys_geom::Aabb3;

inline Aabb3 make_aabb(const Vec3f& mn, const Vec3f& mx) {
  return {{mn.x(), mn.y(), mn.z()}, {mx.x(), mx.y(), mx.z()}};
}
inline Vec3f box_min(const Aabb3& b) {
  return {b.min[0], b.min[1], b.min[2]};
}
inline Vec3f box_max(const Aabb3& b) {
  return {b.max[0], b.max[1], b.max[2]};
}
inline Vec3f box_center(const Aabb3& b) {
  return (box_min(b) + box_max(b)) * 0.5f;
}
inline Vec3f box_half_extents(const Aabb3& b) {
  return (box_max(b) - box_min(b)) * 0.5f;
}

// The box of an oriented box: `center` is already in world coordinates,
// `half` the box's half extents in its own frame.
inline Aabb3 oriented_box_aabb(const Quatf& rotation, const Vec3f& center, const Vec3f& half) {
  return Aabb3::from_oriented_box(
      phys_geom::OrientedBox{{rotation.x(), rotation.y(), rotation.z(), rotation.w()},
                             {center.x(), center.y(), center.z()},
                             {half.x(), half.y(), half.z()}});
}

inline bool overlaps(const Aabb3& a, const Aabb3& b) {
  for (int k = 0; k < 3; ++k) {
    if (!(a.max[k] > b.min[k] && b.max[k] > a.min[k])) return false;
  }
  return true;
}

inline Aabb3 merged(const Aabb3& a, const Aabb3& b) {
  Aabb3 r;
  for (int k = 0; k < 3; ++k) {
    r.min[k] = std::fmin(a.min[k], b.min[k]);
    r.max[k] = std::fmax(a.max[k], b.max[k]);
  }
  return r;
}

// Grows an optional box by a box: an absent box becomes that box.
inline void grow(std::optional<Aabb3>& acc, const Aabb3& b) {
  acc = acc ? merged(*acc, b) : b;
}

}  // namespace kavelune_broadphase
