#pragma once
// Shared helpers of the narrow-phase tests: a recording sink and a one-pair
// runner through the whole batch set.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>

#include "collision/phys-collision/collision_batches.h"

namespace phys_collision::testing {

struct RecordingSink : ManifoldSink {
  std::map<std::uint64_t, ContactManifold> convex_calls;
  std::map<std::uint64_t, ConcaveManifold> concave_calls;
  int calls = 0;
  void convex(std::uint64_t u, const ContactManifold& m) override {
    convex_calls[u] = m;
    ++calls;
  }
  void concave(std::uint64_t u, const ConcaveManifold& m) override {
    concave_calls[u] = m;
    ++calls;
  }
};

inline ContactManifold collide(const PairShape& s1, const PairShape& s2, const Vec3f& p1,
                               const Quatf& q1, const Vec3f& p2, const Quatf& q2, float margin,
                               const ShapeContainer* container = nullptr) {
  CollisionBatches batches;
  RecordingSink sink;
  batches.add_pair(1, {s1, s2, p2 - p1, q1, q2}, container, margin);
  batches.run(container, sink);
  auto it = sink.convex_calls.find(1);
  return it == sink.convex_calls.end() ? ContactManifold::empty() : it->second;
}

inline Quatf random_rotation(std::mt19937& rng) {
  std::normal_distribution<float> g(0.0f, 1.0f);
  Quatf q(g(rng), g(rng), g(rng), g(rng));
  q.normalize();
  return q;
}

inline Quatf axis_angle(const Vec3f& axis, float angle) {
  return Quatf(Eigen::AngleAxisf(angle, axis.normalized()));
}

// The shortest rotation taking unit vector `a` onto unit vector `b` (not
// opposite ones). Eigen's FromTwoVectors does the same through an SVD, which
// costs a test unit half a gigabyte of compiler memory.
inline Quatf rotation_between(const Vec3f& a, const Vec3f& b) {
  return axis_angle(a.cross(b), std::acos(std::clamp(a.dot(b), -1.0f, 1.0f)));
}

}  // namespace phys_collision::testing
