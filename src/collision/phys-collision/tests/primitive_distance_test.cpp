// Closed-form signed distances of the primitives: values, unit gradients and
// the failure values, with the order of the checks.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "collision/phys-collision/primitive_distance.h"

namespace phys_collision {
namespace {

using phys_geom::Aabb3;
using phys_geom::SdfQueryError;
using V = phys_geom::Vec3f;

Aabb3 grown(const V& half, float margin) {
  return {{-half[0] - margin, -half[1] - margin, -half[2] - margin},
          {half[0] + margin, half[1] + margin, half[2] + margin}};
}

struct Case {
  const char* what;
  std::function<PrimitiveDistance(const V&)> query;
  V point;
  float distance;
  V gradient;
};

TEST(PrimitiveDistance, ValuesAndGradients) {
  const auto cuboid = [](const V& p) {
    return cuboid_signed_distance(grown({1, 2, 3}, 0.1f), {1, 2, 3}, p);
  };
  const auto cylinder = [](const V& p) {
    return cylinder_signed_distance(grown({0.5f, 1, 0.5f}, 0.1f), 1.0f, 0.5f, p);
  };
  const auto capsule = [](const V& p) {
    return capsule_signed_distance(grown({0.5f, 1.5f, 0.5f}, 0.1f), 1.0f, 0.5f, p);
  };
  const auto sphere = [](const V& p) {
    return sphere_signed_distance(grown({0.5f, 0.5f, 0.5f}, 0.1f), 0.5f, p);
  };
  const float s = 0.70710678f;
  const Case cases[] = {
      {"cuboid inside", cuboid, {0.5f, 0.5f, 0.5f}, -0.5f, {1, 0, 0}},
      {"cuboid centre", cuboid, {0, 0, 0}, -1.0f, {1, 0, 0}},
      {"cuboid near -z", cuboid, {0, 0, -2.95f}, -0.05f, {0, 0, -1}},
      {"cuboid edge", cuboid, {1.05f, 2.05f, 0}, 0.0707107f, {s, s, 0}},
      {"cylinder near cap", cylinder, {0.2f, 0.9f, 0.1f}, -0.1f, {0, 1, 0}},
      {"cylinder rim", cylinder, {0.55f, 1.05f, 0}, 0.0707107f, {s, s, 0}},
      {"cylinder lower cap", cylinder, {0, -0.99f, 0}, -0.01f, {0, -1, 0}},
      {"capsule", capsule, {0, 1.2f, 0.3f}, -0.1394449f, {0, 0.5547002f, 0.8320503f}},
      {"sphere surface", sphere, {0.3f, 0, 0.4f}, 0.0f, {0.6f, 0, 0.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PrimitiveDistance r = c.query(c.point);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->distance, c.distance, 1e-6f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r->gradient[i], c.gradient[i], 1e-6f);
  }
}

TEST(PrimitiveDistance, FailureValuesInTheirOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Aabb3 box = grown({1, 2, 3}, 0.1f);
  EXPECT_EQ(cuboid_signed_distance(box, {1, 2, 3}, {1.2f, 0, 0}).error(), SdfQueryError::Outside);
  // A NaN coordinate is reported before the box test, even far outside.
  EXPECT_EQ(cuboid_signed_distance(box, {1, 2, 3}, {nan, 50, 0}).error(),
            SdfQueryError::InvalidCell);
  EXPECT_EQ(
      sphere_signed_distance(box, 0.5f, {0, std::numeric_limits<float>::infinity(), 0}).error(),
      SdfQueryError::InvalidCell);
  // Undefined gradients: centres and axis points equally near cap and side.
  EXPECT_EQ(sphere_signed_distance(box, 0.5f, {0, 0, 0}).error(), SdfQueryError::NoGradient);
  EXPECT_EQ(capsule_signed_distance(box, 1.0f, 0.5f, {0, 1, 0}).error(), SdfQueryError::NoGradient);
  EXPECT_EQ(cylinder_signed_distance(box, 1.0f, 0.5f, {0, 0.5f, 0}).error(),
            SdfQueryError::NoGradient);
  // A box boundary point is inside the domain.
  EXPECT_TRUE(cuboid_signed_distance(box, {1, 2, 3}, {1.1f, 0, 0}).has_value());
}

}  // namespace
}  // namespace phys_collision
