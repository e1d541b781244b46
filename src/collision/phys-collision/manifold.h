#pragma once
// Contact manifolds: what every tested pair produces.
//
// Conventions for every manifold (world axes throughout):
//  * a point is relative to shape 1's centre (shape 1 = the first shape of the
//    pair as submitted) and, for most testers, lies on shape 1's surface; the
//    matching point on shape 2 is point + normal * depth;
//  * depth is positive for penetration and negative for a gap (kept down to
//    minus the pair's margin);
//  * the normal is a unit vector from shape 2 towards shape 1;
//  * translation is shape 2's centre minus shape 1's centre.

#include <array>
#include <cstdint>

#include "collision/phys-collision/scalar_math.h"

namespace phys_collision {

struct ContactPoint {
  Vec3f point = Vec3f::Zero();
  float depth = 0.0f;
  std::uint32_t feature_id = 0;
};

// A convex pair's manifold: at most four contacts sharing one normal.
struct ContactManifold {
  static constexpr std::size_t kMaxContacts = 4;

  std::array<ContactPoint, kMaxContacts> contacts{};
  std::uint64_t count = 0;
  Vec3f translation = Vec3f::Zero();
  Vec3f normal = Vec3f(1.0f, 0.0f, 0.0f);

  // Every field zero except normal = (1, 0, 0).
  static ContactManifold empty() { return {}; }
  void clear() { *this = ContactManifold{}; }

  // Appends one contact; a fifth contact is a broken invariant.
  void push(const Vec3f& point, float depth, std::uint32_t feature_id);

  // Swaps the roles of the two shapes: points move to shape 2's surface
  // relative to shape 2's centre, normal and translation are negated.
  void flip();
};

// The four-lane manifold written by the kernels of a group of four pairs.
// Rows of four lanes (lane i = pair i of the group), structure of arrays.
struct ContactManifoldWide {
  // points[slot][axis][lane]
  std::array<std::array<std::array<float, 4>, 3>, 4> points{};
  std::array<std::array<float, 4>, 4> depth{};
  std::array<std::array<std::uint32_t, 4>, 4> feature_id{};
  // All ones = the slot holds a contact in that lane.
  std::array<std::array<std::uint32_t, 4>, 4> valid{};
  std::array<std::array<float, 4>, 3> normal{};

  ContactManifoldWide() { reset(); }

  // All zero with normal x = 1 in every lane.
  void reset();
  void clear_valid() { valid = {}; }

  // A presence word counts when it is not +0.0 or -0.0 read as a float
  // (all ones reads as NaN and counts). Tested on the bits so that no
  // compiler setting can change it.
  bool present(int slot, int lane) const { return (valid[slot][lane] & 0x7fffffffu) != 0; }
  void set_valid(int slot, int lane, bool v) { valid[slot][lane] = v ? 0xffffffffu : 0u; }

  Vec3f point(int slot, int lane) const {
    return {points[slot][0][lane], points[slot][1][lane], points[slot][2][lane]};
  }
  void set_point(int slot, int lane, const Vec3f& p) {
    for (int a = 0; a < 3; ++a) points[slot][a][lane] = p[a];
  }
  void set_contact(int slot, int lane, const Vec3f& p, float d, std::uint32_t id, bool v) {
    set_point(slot, lane, p);
    depth[slot][lane] = d;
    feature_id[slot][lane] = id;
    set_valid(slot, lane, v);
  }
  Vec3f lane_normal(int lane) const { return {normal[0][lane], normal[1][lane], normal[2][lane]}; }
  void set_normal(int lane, const Vec3f& n) {
    for (int a = 0; a < 3; ++a) normal[a][lane] = n[a];
  }
};

// One contact carrying its own frame data (a concave pair's contacts may come
// from different sub-pairs with different normals).
struct ConcaveContact {
  Vec3f translation = Vec3f::Zero();
  Vec3f normal = Vec3f(1.0f, 0.0f, 0.0f);
  Vec3f point = Vec3f::Zero();
  float depth = 0.0f;
  std::uint32_t feature_id = 0;
};

// translation' = -translation; normal' = -normal;
// point' = point + normal * depth - translation.
void flip_concave_contact(ConcaveContact& c);

struct ConcaveManifold {
  static constexpr std::size_t kMaxContacts = 4;
  std::array<ConcaveContact, kMaxContacts> contacts{};
  std::uint64_t count = 0;
};

// Where finished manifolds go: the contact pipeline's callback. Called at most
// once per convex pair per run (only when it has contacts) and at most once
// per completed concave pair.
class ManifoldSink {
 public:
  virtual ~ManifoldSink() = default;
  virtual void convex(std::uint64_t user_value, const ContactManifold& manifold) = 0;
  virtual void concave(std::uint64_t user_value, const ConcaveManifold& manifold) = 0;
};

}  // namespace phys_collision
