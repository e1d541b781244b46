#pragma once
// Analytic primitive records with their validity rules. Lengths are in the
// shape's local frame; round primitives have their axis along local y. The
// `make` constructors check their rule (a NaN parameter fails it) and a broken
// rule is a fatal error: the callers convert validated model data.

#include <array>

namespace phys_geom {

// Points within `radius` of the segment (0, -half_height, 0)-(0, +half_height, 0).
struct Capsule {
  float half_height = 0;
  float radius = 0;
  // half_height >= 0 is checked first, then radius > 0; half height 0 is a sphere.
  static Capsule make(float half_height, float radius);
};

struct Sphere {
  float radius = 0;
  static Sphere make(float radius);
};

// y in [-half_height, half_height], within radius of the y axis.
struct Cylinder {
  float half_height = 0;
  float radius = 0;
  // radius > 0 is checked first, then half_height > 0.
  static Cylinder make(float half_height, float radius);
};

struct Cuboid {
  std::array<float, 3> half_extents{};
  // Built from the full lengths, each > 0; stores length * 0.5.
  static Cuboid from_lengths(const std::array<float, 3>& length);
};

struct Ellipsoid {
  std::array<float, 3> semi_axes{};
  static Ellipsoid make(const std::array<float, 3>& semi_axes);
};

}  // namespace phys_geom
