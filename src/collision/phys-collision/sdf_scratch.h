#pragma once
// The lists one run of the SDF list works in. The batch set keeps them, so a
// warm pass finds its seeds and candidates without allocating.

#include <cstdint>
#include <vector>

#include "collision/phys-collision/scalar_math.h"

namespace phys_collision {

// A's frame; normal from A towards B; depth positive when overlapping.
struct SdfContactCandidate {
  Vec3f point_a, point_b, normal;
  float depth;
};

struct SdfScratch {
  std::vector<Vec3f> seeds;
  std::vector<SdfContactCandidate> candidates;
  std::vector<SdfContactCandidate> kept;
  std::vector<SdfContactCandidate> chosen;
  std::vector<std::uint8_t> used;
};

}  // namespace phys_collision
