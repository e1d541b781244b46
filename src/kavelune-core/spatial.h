#pragma once
// Spatial algebra of the core, all in the build's Real type.
//
// A SpatialTransform relates a parent frame P and a child frame C: E maps P
// coordinates into C coordinates (the transpose of C's orientation in P), r
// is C's origin in P coordinates. Spatial vectors are six numbers, angular
// part first; the linear part of a motion vector is the velocity of the point
// at the frame's origin. Forces are written (torque; force).

#include "brevant-math/math.h"

namespace kavelune_core {

using brevant_math::Mat3;
using brevant_math::Vec3;
using brevant_math::Vec6;
using kavel_utils::Real;

struct SpatialTransform {
  Mat3 E = Mat3::Identity();
  Vec3 r = Vec3::Zero();

  static SpatialTransform identity() { return {}; }

  // A to B then B to C: E_AC = E_BC E_AB, r_AC = r_AB + E_AB^T r_BC.
  // `this` is A to B.
  SpatialTransform then(const SpatialTransform& bc) const {
    return {bc.E * E, r + E.transpose() * bc.r};
  }

  // Motion vector from P into C: (E w, E (v - r x w)).
  Vec6 apply_motion(const Vec6& m) const {
    const Vec3 w = m.head<3>();
    const Vec3 v = m.tail<3>();
    Vec6 out;
    out.head<3>() = E * w;
    out.tail<3>() = E * (v - r.cross(w));
    return out;
  }

  // Force vector from C back into P (the transpose of apply_motion).
  Vec6 apply_force_transpose(const Vec6& f) const {
    const Vec3 n = E.transpose() * f.head<3>();
    const Vec3 lin = E.transpose() * f.tail<3>();
    Vec6 out;
    out.head<3>() = n + r.cross(lin);
    out.tail<3>() = lin;
    return out;
  }
};

// (w; u) x_m (w'; u') = (w x w'; w x u' + u x w')
inline Vec6 cross_motion(const Vec6& a, const Vec6& b) {
  Vec6 out;
  const Vec3 w = a.head<3>(), u = a.tail<3>();
  out.head<3>() = w.cross(Vec3(b.head<3>()));
  out.tail<3>() = w.cross(Vec3(b.tail<3>())) + u.cross(Vec3(b.head<3>()));
  return out;
}

// (w; u) x_f (n; f) = (w x n + u x f; w x f)
inline Vec6 cross_force(const Vec6& a, const Vec6& b) {
  Vec6 out;
  const Vec3 w = a.head<3>(), u = a.tail<3>();
  out.head<3>() = w.cross(Vec3(b.head<3>())) + u.cross(Vec3(b.tail<3>()));
  out.tail<3>() = w.cross(Vec3(b.tail<3>()));
  return out;
}

}  // namespace kavelune_core
