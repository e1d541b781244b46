#pragma once
// A ray in a shape's local frame and the hit every storage reports. The
// direction need not be unit length; toi is in units of its length.

#include <array>

namespace phys_geom {

struct Ray {
  std::array<float, 3> origin{};
  std::array<float, 3> direction{};
};

struct RayHit {
  float toi = 0;
  std::array<float, 3> normal{};  // unit, local frame
};

}  // namespace phys_geom
