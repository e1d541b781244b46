#pragma once
// Double-precision 3-vector of the hull builder: plain operations in a fixed
// evaluation order so that hulls are reproducible bit for bit.

#include <array>
#include <cmath>

namespace qchull {

struct Vec3d {
  double x = 0, y = 0, z = 0;

  static Vec3d of(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }
  friend Vec3d operator+(Vec3d a, Vec3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3d operator-(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3d operator*(Vec3d a, double s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3d operator/(Vec3d a, double s) { return {a.x / s, a.y / s, a.z / s}; }
  Vec3d& operator+=(Vec3d b) {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
  }
  double dot(Vec3d b) const { return x * b.x + y * b.y + z * b.z; }
  Vec3d cross(Vec3d b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
  double norm_squared() const { return dot(*this); }
  double norm() const { return std::sqrt(norm_squared()); }
};

}  // namespace qchull
