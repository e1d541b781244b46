#pragma once
// The few single-precision vector operations of SDF cooking, on plain arrays.
// Written out component by component, in the order the results depend on.

#include <array>
#include <cmath>

namespace kavelune_sdf_cooking {

using Vec3f = std::array<float, 3>;

inline Vec3f sub(const Vec3f& a, const Vec3f& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec3f add(const Vec3f& a, const Vec3f& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline Vec3f scale(const Vec3f& a, float s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
inline float dot(const Vec3f& a, const Vec3f& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length_sq(const Vec3f& a) {
  return dot(a, a);
}

}  // namespace kavelune_sdf_cooking
