#pragma once
// The planner's deterministic generator: xoshiro256++ seeded by SplitMix64.
// Every user (one search, one simplification, one round of IK seeds) seeds a
// fresh generator from its configured seed, so equal inputs draw equal
// numbers on every machine; the float and index draws are bit-exact
// reproductions of one fixed recipe.

#include <cstdint>

#include "kavel-utils/real.h"

namespace motion_planner {

using kavel_utils::Real;

// SplitMix64's increment and output function.
inline constexpr std::uint64_t kSplitMixGamma = 0x9E3779B97F4A7C15ull;
std::uint64_t splitmix_mix(std::uint64_t z);

struct PlannerRng {
  std::uint64_t s[4] = {0, 0, 0, 0};

  // s_k = mix(seed + (k + 1) γ): the first four SplitMix64 outputs.
  static PlannerRng seed_from(std::uint64_t seed);
  std::uint64_t next_u64();
  // 24 random bits scaled into [0, 1).
  Real next_unit_f32();
  // v · (hi − lo) + lo with v in [1, 2) − 1 from 23 bits; fatal "cannot
  // sample empty range" when lo > hi, and for a non-finite hi − lo.
  Real uniform_f32_inclusive(Real lo, Real hi);
  // An index in [lo, hi) by widening multiplication with one rare redraw;
  // fatal "cannot sample empty range" when lo >= hi.
  std::uint64_t uniform_index(std::uint64_t lo, std::uint64_t hi);
};

}  // namespace motion_planner
