// Ray tests against the primitives: the analytic cases, the inside rule and
// max_distance, and random rays cross-checked with the closed-form signed
// distances (the hit point lies on the surface and nothing before it is
// inside).

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "collision/phys-collision/primitive_distance.h"
#include "collision/phys-collision/primitive_raycast.h"

namespace phys_collision {
namespace {

using phys_geom::NarrowShape;

const NarrowShape kCube = NarrowShape::of(phys_geom::Cuboid{{1.0f, 1.0f, 1.0f}});
const NarrowShape kSphere = NarrowShape::of(phys_geom::Sphere{1.0f});
const NarrowShape kCapsule = NarrowShape::of(phys_geom::Capsule{1.0f, 0.5f});
const NarrowShape kCylinder = NarrowShape::of(phys_geom::Cylinder{1.0f, 0.5f});
const NarrowShape kUnitEllipsoid = NarrowShape::of(phys_geom::Ellipsoid{{1.0f, 1.0f, 1.0f}});

NarrowShape plane() {
  NarrowShape s;
  s.kind = phys_geom::ShapeKind::InfinitePlane;
  s.infinite_plane = 0;
  return s;
}

ShapeRayHit cast(const NarrowShape& s, Vec3f o, Vec3f d, float max_distance = 10.0f,
                 bool ignore_inside = false) {
  ShapeRayHit h;
  h.distance = -7.0f;  // a miss must leave it alone
  EXPECT_TRUE(raycast_primitive(h, s, {o, d.normalized()}, max_distance, ignore_inside));
  if (!h.hit) {
    EXPECT_EQ(h.distance, -7.0f);
  }
  return h;
}

struct RayCase {
  const char* name;
  NarrowShape shape;
  Vec3f origin, direction;
  bool ignore_inside;
  bool hit;
  float distance;
  Vec3f normal;
};

TEST(PrimitiveRaycast, AnalyticCases) {
  const Vec3f up(0, 1, 0), down(0, -1, 0);
  const RayCase cases[] = {
      {"plane from above", plane(), {0, 2, 0}, down, false, true, 2.0f, up},
      {"plane from below", plane(), {0, -2, 0}, up, false, true, 2.0f, down},
      {"plane from below ignored", plane(), {0, -2, 0}, up, true, false, 0, {}},
      {"plane on the surface", plane(), {3, 1e-7f, 0}, up, false, true, 0.0f, up},
      {"plane parallel", plane(), {0, 1, 0}, {1, 0, 0}, false, false, 0, {}},
      {"plane pointing away", plane(), {0, 1, 0}, up, false, false, 0, {}},
      {"cube face", kCube, {0, 0, 5}, {0, 0, -1}, false, true, 4.0f, {0, 0, 1}},
      {"cube edge takes x", kCube, {2, 2, 0}, {-1, -1, 0}, false, true, std::sqrt(2.0f), {1, 0, 0}},
      {"cube zero component outside slab", kCube, {0, 2, 5}, {0, 0, -1}, false, false, 0, {}},
      {"cube inside", kCube, {0.5f, 0, 0}, {1, 0, 0}, false, true, 0.0f, {-1, 0, 0}},
      {"cube on the surface", kCube, {1, 0, 0}, {1, 0, 0}, false, true, 0.0f, {-1, 0, 0}},
      {"cube inside ignored", kCube, {0.5f, 0, 0}, {1, 0, 0}, true, false, 0, {}},
      {"sphere tangent", kSphere, {-5, 1, 0}, {1, 0, 0}, false, true, 5.0f, up},
      {"sphere moving away", kSphere, {0, 3, 0}, up, false, false, 0, {}},
      {"sphere far origin", kSphere, {0, 0, -9}, {0, 0, 1}, false, true, 8.0f, {0, 0, -1}},
      {"capsule along the axis", kCapsule, {0, 5, 0}, down, false, true, 3.5f, up},
      {"capsule side", kCapsule, {3, 0.2f, 0}, {-1, 0, 0}, false, true, 2.5f, {1, 0, 0}},
      {"capsule tube beyond the end",
       kCapsule,
       {3, 1.2f, 0},
       {-1, 0, 0},
       false,
       true,
       3.0f - std::sqrt(0.25f - 0.04f),
       Vec3f(std::sqrt(0.21f), 0.2f, 0) / 0.5f},
      {"capsule inside an end sphere",
       kCapsule,
       {0, 1.3f, 0},
       {1, 0, 0},
       false,
       true,
       0.0f,
       {-1, 0, 0}},
      {"cylinder axis from below", kCylinder, {0, -5, 0}, up, false, true, 4.0f, down},
      {"cylinder axis from above", kCylinder, {0, 5, 0}, down, false, true, 4.0f, up},
      {"cylinder parallel outside", kCylinder, {0.6f, -5, 0}, up, false, false, 0, {}},
      {"cylinder inside along the axis", kCylinder, {0, 0.5f, 0}, up, false, true, 0.0f, down},
      {"cylinder inside ignored", kCylinder, {0.1f, 0, 0}, {1, 0, 0}, true, false, 0, {}},
      {"cylinder side", kCylinder, {0, 0, -3}, {0, 0, 1}, false, true, 2.5f, {0, 0, -1}},
      {"cylinder slanted onto the cap", kCylinder, {0.3f, 3, 0}, {0, -1, 0}, false, true, 2.0f, up},
      {"ellipsoid",
       NarrowShape::of(phys_geom::Ellipsoid{{2, 1, 0.5f}}),
       {5, 0, 0},
       {-1, 0, 0},
       false,
       true,
       3.0f,
       {1, 0, 0}},
      {"ellipsoid inside", kUnitEllipsoid, {0, 0, 0}, up, false, true, 0.0f, down},
      {"ellipsoid inside ignored", kUnitEllipsoid, {0, 0, 0}, up, true, false, 0, {}},
      {"ellipsoid behind", kUnitEllipsoid, {0, 3, 0}, up, false, false, 0, {}},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ShapeRayHit h = cast(c.shape, c.origin, c.direction, 10.0f, c.ignore_inside);
    ASSERT_EQ(h.hit, c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(h.distance, c.distance, 1e-5f);
    EXPECT_LT((h.normal - c.normal).norm(), 1e-5f) << h.normal.transpose();
  }
}

TEST(PrimitiveRaycast, HitsBeyondMaxDistanceMiss) {
  // Each shape with its surface distance along -y from (0, 3, 0).
  const std::pair<NarrowShape, float> shapes[] = {{plane(), 3.0f},   {kCube, 2.0f},
                                                  {kSphere, 2.0f},   {kCapsule, 1.5f},
                                                  {kCylinder, 2.0f}, {kUnitEllipsoid, 2.0f}};
  for (const auto& [s, d] : shapes) {
    SCOPED_TRACE(static_cast<int>(s.kind));
    EXPECT_TRUE(cast(s, {0, 3, 0}, {0, -1, 0}, d).hit);  // exactly at max_distance counts
    EXPECT_FALSE(cast(s, {0, 3, 0}, {0, -1, 0}, d - 1e-3f).hit);
  }
  ShapeRayHit h;
  EXPECT_FALSE(raycast_primitive(h, NarrowShape{}, {}, 1.0f, false));  // unavailable
}

TEST(PrimitiveRaycast, UnitEllipsoidAgreesWithTheSphere) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  for (int i = 0; i < 1000; ++i) {
    const Vec3f o(u(rng), u(rng), u(rng));
    const Vec3f d = (Vec3f(u(rng), u(rng), u(rng)) * 0.3f - o).normalized();
    const ShapeRayHit s = cast(kSphere, o, d), e = cast(kUnitEllipsoid, o, d);
    ASSERT_EQ(s.hit, e.hit) << i;
    if (!s.hit) continue;
    EXPECT_NEAR(s.distance, e.distance, 1e-5f);
    EXPECT_LT((s.normal - e.normal).norm(), 1e-4f);
  }
}

// Random rays from outside: a hit lies on the surface with nothing inside
// before it and a normal facing the ray; a miss never enters the shape.
TEST(PrimitiveRaycast, RandomRaysAgreeWithSignedDistances) {
  const phys_geom::Aabb3 domain{{-100, -100, -100}, {100, 100, 100}};
  struct Shape {
    NarrowShape s;
    std::function<float(const Vec3f&)> dist;
  };
  auto sd = [&](PrimitiveDistance r) { return r ? r->distance : 1.0f; };
  auto arr = [](const Vec3f& v) { return phys_geom::Vec3f{v.x(), v.y(), v.z()}; };
  const Shape shapes[] = {
      {kCube,
       [&](const Vec3f& p) {
         return sd(cuboid_signed_distance(domain, {1, 1, 1}, arr(p)));
       }},
      {kSphere, [&](const Vec3f& p) { return sd(sphere_signed_distance(domain, 1, arr(p))); }},
      {kCapsule,
       [&](const Vec3f& p) { return sd(capsule_signed_distance(domain, 1, 0.5f, arr(p))); }},
      {kCylinder,
       [&](const Vec3f& p) { return sd(cylinder_signed_distance(domain, 1, 0.5f, arr(p))); }},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-4.0f, 4.0f);
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(static_cast<int>(sh.s.kind));
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
      const Vec3f o(u(rng), u(rng), u(rng));
      if (sh.dist(o) < 0.05f) continue;
      const Vec3f d = (Vec3f(u(rng), u(rng), u(rng)) * 0.3f - o).normalized();
      const ShapeRayHit h = cast(sh.s, o, d, 20.0f, true);
      const float end = h.hit ? h.distance : 20.0f;
      for (int k = 0; k < 200; ++k) {
        ASSERT_GT(sh.dist(o + d * (end * k / 200.0f)), -1e-4f) << i;
      }
      if (!h.hit) continue;
      ++hits;
      EXPECT_NEAR(sh.dist(o + d * h.distance), 0.0f, 1e-4f) << i;
      EXPECT_LT(h.normal.dot(d), 1e-6f) << i;
      EXPECT_NEAR(h.normal.norm(), 1.0f, 1e-5f);
    }
    EXPECT_GT(hits, 50);
  }
}

}  // namespace
}  // namespace phys_collision
