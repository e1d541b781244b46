#pragma once
// Four-lane single-precision arithmetic for the narrow phase: one lane per
// shape pair, structure-of-arrays rows, masks instead of branches.
//
// SSE2 is the baseline (every x86-64 CPU has it). A mask lane is all bits set
// for true. `min`/`max` ignore a NaN operand (of a NaN and a number the number
// wins, IEEE minNum/maxNum); `plain_min`/`plain_max` are the raw instructions
// for kernels that want plain comparisons.

#include <emmintrin.h>
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <span>

#include "kavel-utils/fatal.h"

namespace phys_geom {

struct Mask4 {
  __m128 v;

  static Mask4 all_false() { return {_mm_setzero_ps()}; }
  static Mask4 all_true() { return {_mm_castsi128_ps(_mm_set1_epi32(-1))}; }
  static Mask4 from_bools(bool a, bool b, bool c, bool d) {
    return {_mm_castsi128_ps(_mm_setr_epi32(a ? -1 : 0, b ? -1 : 0, c ? -1 : 0, d ? -1 : 0))};
  }
  friend Mask4 operator&(Mask4 a, Mask4 b) { return {_mm_and_ps(a.v, b.v)}; }
  friend Mask4 operator|(Mask4 a, Mask4 b) { return {_mm_or_ps(a.v, b.v)}; }
  friend Mask4 operator^(Mask4 a, Mask4 b) { return {_mm_xor_ps(a.v, b.v)}; }
  Mask4 operator~() const { return {_mm_xor_ps(v, all_true().v)}; }
  // Lane i set <=> bit i set.
  int bits() const { return _mm_movemask_ps(v); }
  bool any() const { return bits() != 0; }
  bool all() const { return bits() == 0xf; }
  bool none() const { return bits() == 0; }
  bool lane(int i) const { return (bits() >> i) & 1; }
};

struct F32x4 {
  __m128 v;

  static F32x4 splat(float x) { return {_mm_set1_ps(x)}; }
  static F32x4 zero() { return {_mm_setzero_ps()}; }
  static F32x4 of(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
  static F32x4 load(const float* p) { return {_mm_loadu_ps(p)}; }
  static F32x4 load(const std::array<float, 4>& a) { return load(a.data()); }
  void store(float* p) const { _mm_storeu_ps(p, v); }
  std::array<float, 4> to_array() const {
    std::array<float, 4> a;
    store(a.data());
    return a;
  }
  float operator[](int i) const { return to_array()[static_cast<std::size_t>(i)]; }

  friend F32x4 operator+(F32x4 a, F32x4 b) { return {_mm_add_ps(a.v, b.v)}; }
  friend F32x4 operator-(F32x4 a, F32x4 b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend F32x4 operator*(F32x4 a, F32x4 b) { return {_mm_mul_ps(a.v, b.v)}; }
  friend F32x4 operator/(F32x4 a, F32x4 b) { return {_mm_div_ps(a.v, b.v)}; }
  F32x4 operator-() const { return {_mm_xor_ps(v, _mm_set1_ps(-0.0f))}; }
  F32x4& operator+=(F32x4 b) { return *this = *this + b; }
  F32x4& operator-=(F32x4 b) { return *this = *this - b; }
  F32x4& operator*=(F32x4 b) { return *this = *this * b; }

  friend Mask4 operator<(F32x4 a, F32x4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
  friend Mask4 operator<=(F32x4 a, F32x4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
  friend Mask4 operator>(F32x4 a, F32x4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
  friend Mask4 operator>=(F32x4 a, F32x4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
  friend Mask4 operator==(F32x4 a, F32x4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
  friend Mask4 operator!=(F32x4 a, F32x4 b) { return {_mm_cmpneq_ps(a.v, b.v)}; }
};

inline Mask4 is_nan(F32x4 a) {
  return {_mm_cmpunord_ps(a.v, a.v)};
}
// Lanes of a where m is set, else lanes of b.
inline F32x4 select(Mask4 m, F32x4 a, F32x4 b) {
  return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
inline Mask4 select(Mask4 m, Mask4 a, Mask4 b) {
  return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
// minps/maxps answer the second operand when either is NaN; patch the lanes
// where b is NaN so that a NaN operand is ignored.
inline F32x4 min(F32x4 a, F32x4 b) {
  return select(is_nan(b), a, F32x4{_mm_min_ps(a.v, b.v)});
}
inline F32x4 max(F32x4 a, F32x4 b) {
  return select(is_nan(b), a, F32x4{_mm_max_ps(a.v, b.v)});
}
inline F32x4 plain_min(F32x4 a, F32x4 b) {
  return {_mm_min_ps(a.v, b.v)};
}
inline F32x4 plain_max(F32x4 a, F32x4 b) {
  return {_mm_max_ps(a.v, b.v)};
}
inline F32x4 abs(F32x4 a) {
  return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)};
}
inline F32x4 sqrt(F32x4 a) {
  return {_mm_sqrt_ps(a.v)};
}
inline F32x4 clamp(F32x4 x, F32x4 lo, F32x4 hi) {
  return min(max(x, lo), hi);
}
// Copies the sign bit of s onto |a|.
inline F32x4 copysign(F32x4 a, F32x4 s) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  return {_mm_or_ps(_mm_andnot_ps(sign, a.v), _mm_and_ps(sign, s.v))};
}

// A 3-vector in four lanes: rows x, y, z.
struct Vec3Wide {
  F32x4 x, y, z;

  static Vec3Wide zero() { return {F32x4::zero(), F32x4::zero(), F32x4::zero()}; }
  static Vec3Wide splat(float a, float b, float c) {
    return {F32x4::splat(a), F32x4::splat(b), F32x4::splat(c)};
  }
  std::array<float, 3> lane(int i) const { return {x[i], y[i], z[i]}; }
  void set_lane(int i, const std::array<float, 3>& p) {
    auto ax = x.to_array(), ay = y.to_array(), az = z.to_array();
    ax[static_cast<std::size_t>(i)] = p[0];
    ay[static_cast<std::size_t>(i)] = p[1];
    az[static_cast<std::size_t>(i)] = p[2];
    x = F32x4::load(ax);
    y = F32x4::load(ay);
    z = F32x4::load(az);
  }

  friend Vec3Wide operator+(const Vec3Wide& a, const Vec3Wide& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
  }
  friend Vec3Wide operator-(const Vec3Wide& a, const Vec3Wide& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
  }
  friend Vec3Wide operator*(const Vec3Wide& a, F32x4 s) { return {a.x * s, a.y * s, a.z * s}; }
  Vec3Wide operator-() const { return {-x, -y, -z}; }
};

inline F32x4 dot(const Vec3Wide& a, const Vec3Wide& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3Wide cross(const Vec3Wide& a, const Vec3Wide& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline F32x4 length(const Vec3Wide& a) {
  return sqrt(dot(a, a));
}
inline Vec3Wide select(Mask4 m, const Vec3Wide& a, const Vec3Wide& b) {
  return {select(m, a.x, b.x), select(m, a.y, b.y), select(m, a.z, b.z)};
}

// A quaternion in four lanes: rows i, j, k, w.
struct QuatWide {
  F32x4 i, j, k, w;

  static QuatWide identity() {
    return {F32x4::zero(), F32x4::zero(), F32x4::zero(), F32x4::splat(1.0f)};
  }
};

// Lane gathering: copies one field of the first N records of a group into
// lanes 0..N-1; the lanes without a pair get zero vectors or the identity
// rotation. Values are copied bit for bit. `field` maps a record to the field
// (three floats for vectors, (i, j, k, w) for rotations).
template <std::size_t N, class Rec, class Field>
Vec3Wide gather_vector3_lanes(std::span<const Rec* const> records, Field field) {
  static_assert(N >= 1 && N <= 4);
  if (records.size() < N) kavel_utils::fatal("called `Option::unwrap()` on a `None` value");
  alignas(16) float rows[3][4] = {};
  for (std::size_t l = 0; l < N; ++l) {
    const std::array<float, 3> v = field(*records[l]);
    for (int c = 0; c < 3; ++c) rows[c][l] = v[static_cast<std::size_t>(c)];
  }
  return {F32x4::load(rows[0]), F32x4::load(rows[1]), F32x4::load(rows[2])};
}

template <std::size_t N, class Rec, class Field>
QuatWide gather_rotation_lanes(std::span<const Rec* const> records, Field field) {
  static_assert(N >= 1 && N <= 4);
  if (records.size() < N) kavel_utils::fatal("called `Option::unwrap()` on a `None` value");
  alignas(16) float rows[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
  for (std::size_t l = 0; l < N; ++l) {
    const std::array<float, 4> q = field(*records[l]);
    for (int c = 0; c < 4; ++c) rows[c][l] = q[static_cast<std::size_t>(c)];
  }
  return {F32x4::load(rows[0]), F32x4::load(rows[1]), F32x4::load(rows[2]), F32x4::load(rows[3])};
}

// Half extents of a cuboid: the same rule as any vector field.
template <std::size_t N, class Rec, class Field>
Vec3Wide gather_extents_lanes(std::span<const Rec* const> records, Field field) {
  return gather_vector3_lanes<N>(records, field);
}

}  // namespace phys_geom
