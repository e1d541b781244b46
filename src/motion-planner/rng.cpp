#include "motion-planner/rng.h"

#include <bit>
#include <cmath>

#include "kavel-utils/fatal.h"

namespace motion_planner {

std::uint64_t splitmix_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

PlannerRng PlannerRng::seed_from(std::uint64_t seed) {
  PlannerRng r;
  for (int k = 0; k < 4; ++k) r.s[k] = splitmix_mix(seed + std::uint64_t(k + 1) * kSplitMixGamma);
  return r;
}

std::uint64_t PlannerRng::next_u64() {
  const std::uint64_t result = std::rotl(s[0] + s[3], 23) + s[0];
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = std::rotl(s[3], 45);
  return result;
}

Real PlannerRng::next_unit_f32() {
  return float(next_u64() >> 40) * 5.9604645e-8f;  // 2^-24
}

Real PlannerRng::uniform_f32_inclusive(Real lo, Real hi) {
  if (!(lo <= hi)) kavel_utils::fatal("cannot sample empty range");
  const Real range = hi - lo;
  if (!std::isfinite(range))
    kavel_utils::fatal("Uniform::new_inclusive called with non-finite range");
  const std::uint32_t u = std::uint32_t(next_u64() >> 32);
  const float v = std::bit_cast<float>((u >> 9) | 0x3F800000u) - 1.0f;
  return v * range + lo;
}

std::uint64_t PlannerRng::uniform_index(std::uint64_t lo, std::uint64_t hi) {
  if (!(lo < hi)) kavel_utils::fatal("cannot sample empty range");
  const std::uint64_t w = hi - lo;
  if (hi < (std::uint64_t(1) << 32)) {
    const std::uint32_t w32 = std::uint32_t(w);
    const std::uint64_t m = std::uint64_t(std::uint32_t(next_u64() >> 32)) * w32;
    std::uint32_t high = std::uint32_t(m >> 32);
    const std::uint32_t low = std::uint32_t(m);
    if (low > std::uint32_t(0u - w32)) {
      const std::uint64_t m2 = std::uint64_t(std::uint32_t(next_u64() >> 32)) * w32;
      const std::uint32_t add = std::uint32_t(m2 >> 32);
      const std::uint32_t sum = low + add;
      if (sum < low) high += 1;
    }
    return lo + high;
  }
  const unsigned __int128 m = static_cast<unsigned __int128>(next_u64()) * w;
  std::uint64_t high = std::uint64_t(m >> 64);
  const std::uint64_t low = std::uint64_t(m);
  if (low > 0 - w) {
    const unsigned __int128 m2 = static_cast<unsigned __int128>(next_u64()) * w;
    const std::uint64_t add = std::uint64_t(m2 >> 64);
    if (low + add < low) high += 1;
  }
  return lo + high;
}

}  // namespace motion_planner
