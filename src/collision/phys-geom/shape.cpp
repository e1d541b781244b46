#include "collision/phys-geom/shape.h"

#include "kavel-utils/fatal.h"

namespace phys_geom {

using kavel_utils::fatal;

Capsule Capsule::make(float half_height, float radius) {
  if (!(half_height >= 0.0f)) fatal("assertion failed: half_height >= 0.0");
  if (!(radius > 0.0f)) fatal("assertion failed: radius > 0.0");
  return {half_height, radius};
}

Sphere Sphere::make(float radius) {
  if (!(radius > 0.0f)) fatal("assertion failed: radius > 0.0");
  return {radius};
}

Cylinder Cylinder::make(float half_height, float radius) {
  if (!(radius > 0.0f)) fatal("assertion failed: radius > 0.0");
  if (!(half_height > 0.0f)) fatal("assertion failed: half_height > 0.0");
  return {half_height, radius};
}

Cuboid Cuboid::from_lengths(const std::array<float, 3>& length) {
  if (!(length[0] > 0.0f)) fatal("assertion failed: length[0] > 0.0");
  if (!(length[1] > 0.0f)) fatal("assertion failed: length[1] > 0.0");
  if (!(length[2] > 0.0f)) fatal("assertion failed: length[2] > 0.0");
  return {{length[0] * 0.5f, length[1] * 0.5f, length[2] * 0.5f}};
}

Ellipsoid Ellipsoid::make(const std::array<float, 3>& s) {
  if (!(s[0] > 0.0f && s[1] > 0.0f && s[2] > 0.0f)) fatal("Ellipsoid semi-axes must be positive");
  return {s};
}

}  // namespace phys_geom
