#pragma once
// Single-precision helpers shared by every contact kernel. The narrow phase
// is single precision whatever the build's Real type: contacts are computed in
// float and handed to the contact pipeline, which converts them.
//
// The kernels are written per pair (one lane of a four-pair group); these are
// the lane rules they share: minimum and maximum that ignore a NaN operand,
// the clamp order, the quaternion-to-matrix rule and the normalisation
// fallbacks.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cmath>
#include <cstdint>
#include <limits>

namespace phys_collision {

using Vec3f = Eigen::Vector3f;
using Mat3f = Eigen::Matrix3f;
using Quatf = Eigen::Quaternionf;

inline constexpr float kFloatMax = 3.4028235e38f;
inline constexpr float kFloatEps = 1.1920929e-7f;  // 2^-23

// Minimum and maximum that ignore a NaN operand (IEEE minNum / maxNum), as the
// four-lane instructions the kernels are specified against provide them.
inline float minnum(float a, float b) {
  return std::fmin(a, b);
}
inline float maxnum(float a, float b) {
  return std::fmax(a, b);
}

// clamp(v, lo, hi): the smaller of v and hi first, then the larger of that and
// lo. A NaN bound leaves the value unchanged; a NaN value yields the bound.
inline float clampf(float v, float lo, float hi) {
  return maxnum(minnum(v, hi), lo);
}

// Guarded denominator: x when x >= floor, else floor (also for NaN).
inline float guard_min(float x, float floor) {
  return x >= floor ? x : floor;
}

// Rotation matrix of a quaternion used as stored (no normalisation):
// first column (1 - 2(j^2 + k^2), 2(ij + kw), 2(ik - jw)), and so on.
inline Mat3f rotation_matrix(const Quatf& q) {
  const float i = q.x(), j = q.y(), k = q.z(), w = q.w();
  Mat3f m;
  m(0, 0) = 1.0f - 2.0f * (j * j + k * k);
  m(1, 0) = 2.0f * (i * j + k * w);
  m(2, 0) = 2.0f * (i * k - j * w);
  m(0, 1) = 2.0f * (i * j - k * w);
  m(1, 1) = 1.0f - 2.0f * (i * i + k * k);
  m(2, 1) = 2.0f * (j * k + i * w);
  m(0, 2) = 2.0f * (i * k + j * w);
  m(1, 2) = 2.0f * (j * k - i * w);
  m(2, 2) = 1.0f - 2.0f * (i * i + j * j);
  return m;
}

// v rotated by q: v + w t + q_xyz x t with t = 2 q_xyz x v.
inline Vec3f rotate(const Quatf& q, const Vec3f& v) {
  const Vec3f u(q.x(), q.y(), q.z());
  const Vec3f t = 2.0f * u.cross(v);
  return v + q.w() * t + u.cross(t);
}
inline Vec3f rotate_inverse(const Quatf& q, const Vec3f& v) {
  return rotate(Quatf(q.w(), -q.x(), -q.y(), -q.z()), v);
}

// n / |n| when |n|^2 > 0 and 1/|n| is finite; otherwise the fallback.
inline Vec3f normalize_or(const Vec3f& n, const Vec3f& fallback) {
  const float len2 = n.squaredNorm();
  const float inv = 1.0f / std::sqrt(len2);
  if (len2 > 0.0f && std::isfinite(inv)) return n * inv;
  return fallback;
}
inline Vec3f normalize_or_up(const Vec3f& n) {
  return normalize_or(n, Vec3f(0.0f, 1.0f, 0.0f));
}

// 1.0 carrying the sign bit of x (NaN for NaN).
inline float sign_bit(float x) {
  if (std::isnan(x)) return x;
  return std::copysign(1.0f, x);
}

}  // namespace phys_collision
