#pragma once
// Rigid poses of the compiler: a rotation quaternion and a translation; a
// pose maps a point p of its frame to q p + t in the outer frame.

#include <string_view>
#include <vector>

#include "brevant-math/math.h"
#include "brevant-scene-descriptor/values.h"
#include "kavelune-core/spatial.h"
#include "kavelune-hl/type_paths.h"

namespace kavelune_hl {

using brevant_math::Mat3;
using brevant_math::Vec3;
using kavel_utils::Real;
using Quat = Eigen::Quaternion<Real>;

struct Pose {
  Quat q = Quat::Identity();
  Vec3 t = Vec3::Zero();

  // this ∘ o: first o, then this.
  Pose operator*(const Pose& o) const { return {q * o.q, t + q * o.t}; }
  Pose inverse() const {
    const Quat c = q.conjugate();
    return {c, c * (-t)};
  }
  Vec3 apply(const Vec3& p) const { return q * p + t; }
};

inline Quat to_quat(const brevant_scene_descriptor::Quatf& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}
inline Vec3 to_vec(const brevant_scene_descriptor::Vec3f& v) {
  return Vec3(v[0], v[1], v[2]);
}
inline brevant_scene_descriptor::Vec3f to_vec3f(const Vec3& v) {
  return {{float(v[0]), float(v[1]), float(v[2])}};
}
inline brevant_scene_descriptor::Quatf to_quatf(const Quat& q) {
  return {{float(q.x()), float(q.y()), float(q.z()), float(q.w())}};
}

// The core stores a frame as E (outer to inner coordinates, the transpose of
// the inner frame's rotation) and the inner origin r. These two convert, so
// that no caller transposes by hand.
inline kavelune_core::SpatialTransform to_spatial(const Mat3& link_to_parent, const Vec3& t) {
  return {link_to_parent.transpose(), t};
}
// The rotation taking a frame's vectors to its outer frame's vectors.
inline Mat3 link_to_outer(const kavelune_core::SpatialTransform& x) {
  return x.E.transpose();
}

// World pose of every apparent link at the rest configuration.
struct InitialLinkWorldPoses {
  static constexpr std::string_view kTypePath = type_paths::kInitialLinkWorldPoses;
  std::vector<Pose> items;
};

}  // namespace kavelune_hl

namespace kavelune_hl {

// A frame's world placement as the compiler's readers use it: R takes the
// frame's vectors to world vectors, t is its origin in world coordinates.
struct RigidTransform {
  Mat3 R = Mat3::Identity();
  Vec3 t = Vec3::Zero();

  RigidTransform operator*(const RigidTransform& o) const { return {R * o.R, R * o.t + t}; }
};

// The one reading of a GlobalTransforms entry (stored world-to-link).
inline RigidTransform link_to_world(const kavelune_core::SpatialTransform& x) {
  return {x.E.transpose(), x.r};
}

}  // namespace kavelune_hl
