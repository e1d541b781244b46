#pragma once
// Axis-aligned boxes of the broad phase, 32-bit floats as the collision layer
// stores them. Overlap is strict on every axis: touching boxes do not overlap
// and a NaN coordinate never overlaps (every comparison with NaN is false).

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "kavel-utils/text.h"

namespace kavelune_broadphase {

using Vec3f = Eigen::Vector3f;
using Quatf = Eigen::Quaternionf;
using Mat3f = Eigen::Matrix3f;

struct Aabb3 {
  Vec3f min = Vec3f::Zero();
  Vec3f max = Vec3f::Zero();

  static Aabb3 from_min_max(const Vec3f& mn, const Vec3f& mx) { return {mn, mx}; }

  // The box of an oriented box: `center` is already in world coordinates,
  // `half` the box's half extents in its own frame.
  static Aabb3 from_oriented_box(const Quatf& rotation, const Vec3f& center, const Vec3f& half) {
    const Mat3f r = rotation.toRotationMatrix().cwiseAbs();
    const Vec3f e = r * half;
    return {center - e, center + e};
  }

  Vec3f center() const { return (min + max) * 0.5f; }
  Vec3f half_extents() const { return (max - min) * 0.5f; }

  bool overlaps(const Aabb3& o) const {
    return max.x() > o.min.x() && o.max.x() > min.x() && max.y() > o.min.y() &&
           o.max.y() > min.y() && max.z() > o.min.z() && o.max.z() > min.z();
  }

  // Union; the component-wise min/max ignore a NaN operand like the
  // reference float min/max do.
  Aabb3 merged(const Aabb3& o) const {
    Aabb3 r;
    for (int k = 0; k < 3; ++k) {
      r.min[k] = std::fmin(min[k], o.min[k]);
      r.max[k] = std::fmax(max[k], o.max[k]);
    }
    return r;
  }

  friend bool operator==(const Aabb3& a, const Aabb3& b) {
    return a.min == b.min && a.max == b.max;
  }
};

// Grows an optional box by a box: an absent box becomes that box.
inline void grow(std::optional<Aabb3>& acc, const Aabb3& b) {
  acc = acc ? acc->merged(b) : b;
}

inline void kavel_debug(std::string& out, const Aabb3& b) {
  kavel_utils::DebugStruct(out, "Aabb3")
      .field("min", std::array<float, 3>{b.min.x(), b.min.y(), b.min.z()})
      .field("max", std::array<float, 3>{b.max.x(), b.max.y(), b.max.z()})
      .finish();
}

}  // namespace kavelune_broadphase
