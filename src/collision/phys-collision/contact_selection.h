#pragma once
// Contact candidates of the face-clipping testers and their selection.
//
// A tester collects, per pair, a few candidate points on the contact plane
// (corners and clip points of two overlapping faces) in a fixed-capacity
// buffer, then keeps at most four: the deepest (with a small in-plane bias),
// the farthest from it, and the farthest on either side of the line through
// those two. Of equal values the earliest slot wins.

#include <array>
#include <cstdint>

#include "collision/phys-collision/scalar_math.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {

struct ContactCandidate {
  float x = 0.0f;
  float y = 0.0f;
  float depth = 0.0f;
  std::int32_t feature_id = 0;
};

// One pair's candidate list (one lane of the four-lane buffer).
template <int N>
struct ContactCandidates {
  std::array<ContactCandidate, N> slots{};
  std::uint32_t count = 0;

  void push(const ContactCandidate& c) {
    if (count >= static_cast<std::uint32_t>(N)) {
      kavel_utils::fatal("index out of bounds: the len is {} but the index is {}", N, count);
    }
    slots[count++] = c;
  }
};

// Keeps at most four of the first `count` candidates: a candidate is valid
// when its depth is above `threshold` (strictly). The picks overwrite slots
// 0-3 (zeros for a pick that did not happen); masks[k] says whether slot k
// holds a selected contact. `scale` is a size of the shapes.
template <int N>
void reduce_to_four(ContactCandidates<N>& buf, float threshold, float scale,
                    std::array<bool, 4>& masks) {
  const std::uint32_t n = buf.count;
  auto valid = [&](std::uint32_t k) { return buf.slots[k].depth > threshold; };

  // 1. Anchor: deepest, biased towards points far along (0.51, 0.6).
  ContactCandidate anchor{};
  float best_key = -kFloatMax;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (!valid(k)) continue;
    const ContactCandidate& c = buf.slots[k];
    float key = c.depth;
    if (c.depth >= 0.0f) key += 0.01f * scale * std::abs(0.51f * c.x + 0.6f * c.y);
    if (key > best_key) {
      best_key = key;
      anchor = c;
    }
  }
  masks[0] = best_key != -kFloatMax;

  // 2. The point farthest from the anchor.
  ContactCandidate far{};
  float best_d2 = 0.0f;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (!valid(k)) continue;
    const ContactCandidate& c = buf.slots[k];
    const float dx = c.x - anchor.x, dy = c.y - anchor.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 > best_d2) {
      best_d2 = d2;
      far = c;
    }
  }
  masks[1] = best_d2 > 1e-6f * scale * scale;

  // 3. The points farthest on either side of the anchor-far line.
  const float ex = far.x - anchor.x, ey = far.y - anchor.y;
  ContactCandidate lo{}, hi{};
  float s_lo = 0.0f, s_hi = 0.0f;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (!valid(k)) continue;
    const ContactCandidate& c = buf.slots[k];
    float s = (c.x - anchor.x) * ey - (c.y - anchor.y) * ex;
    if (c.depth < 0.0f) s *= 0.2f;
    if (s < s_lo) {
      s_lo = s;
      lo = c;
    }
    if (s > s_hi) {
      s_hi = s;
      hi = c;
    }
  }
  const float limit = 1e-6f * (best_d2 * best_d2);
  masks[2] = s_lo * s_lo > limit;
  masks[3] = s_hi * s_hi > limit;

  static_assert(N >= 4);
  buf.slots[0] = anchor;
  buf.slots[1] = far;
  buf.slots[2] = lo;
  buf.slots[3] = hi;
}

// Face tangent axes of a box: three (tangent 1, tangent 2) axis pairs for a
// face whose normal runs along x, y and z.
using FaceAxisTable = std::array<int, 6>;
inline constexpr FaceAxisTable kCuboidCuboidFaceAxes{2, 1, 0, 2, 1, 0};
inline constexpr FaceAxisTable kCuboidHullFaceAxes{1, 2, 2, 0, 0, 1};

struct FaceFrame {
  Vec3f tangent1, tangent2;
  float extent1, extent2, normal_extent;
};

// The tangents (columns of `rotation`) and half extents of the face whose
// normal runs along `dominant` (0 x, 1 y, 2 z).
inline FaceFrame select_face(const FaceAxisTable& table, const Mat3f& rotation,
                             const Vec3f& half_extents, int dominant) {
  const int i1 = table[2 * dominant], i2 = table[2 * dominant + 1];
  return {rotation.col(i1), rotation.col(i2), half_extents[i1], half_extents[i2],
          half_extents[dominant]};
}

// The axis of largest |n . column|; ties go to x, then y, then z.
inline int dominant_axis(const Mat3f& rotation, const Vec3f& n) {
  const float ax = std::abs(n.dot(rotation.col(0)));
  const float ay = std::abs(n.dot(rotation.col(1)));
  const float az = std::abs(n.dot(rotation.col(2)));
  if (ax >= ay && ax >= az) return 0;
  if (ay >= az) return 1;
  return 2;
}

}  // namespace phys_collision
