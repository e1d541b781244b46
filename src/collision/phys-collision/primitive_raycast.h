#pragma once
// Closed-form ray tests against the six primitive narrow-phase shapes, in the
// shape's local frame (centre at the origin; capsule and cylinder axes along
// local y; the infinite plane is y = 0 with its solid side below).
//
// The raycast code of the sensors moves a query into the shape's frame, calls
// the test of the shape's kind and rotates the normal back. Distances are
// along the (unit) direction: the sphere, capsule and cylinder tests rely on
// a unit direction (their start shift and the sphere quadratic assume it);
// the cuboid and ellipsoid tests return the ray parameter for any length.
//
// A ray that starts inside a shape follows the inside rule: with
// ignore_inside_hit set it does not hit; otherwise it hits at distance 0 with
// normal -direction. A hit farther than max_distance is a miss. On a miss
// only `hit` is written: distance and normal keep the caller's values.
//
// Round shapes first advance a far origin along the ray to a point R short of
// its closest approach to the centre (R the shape's reach from its centre),
// which keeps the quadratics well conditioned; the advance is added back.

#include "collision/phys-collision/scalar_math.h"
#include "collision/phys-geom/narrow_shape.h"
#include "collision/phys-geom/shape.h"

namespace phys_collision {

struct LocalRay {
  Vec3f origin = Vec3f::Zero();
  Vec3f direction = Vec3f::UnitX();  // unit
};

struct ShapeRayHit {
  bool hit = false;
  float distance = 0.0f;
  Vec3f normal = Vec3f::Zero();  // outward, local frame
};

void raycast_infinite_plane(ShapeRayHit& out, const LocalRay& ray, float max_distance,
                            bool ignore_inside_hit);
void raycast_cuboid(ShapeRayHit& out, const phys_geom::Cuboid& cuboid, const LocalRay& ray,
                    float max_distance, bool ignore_inside_hit);
void raycast_sphere(ShapeRayHit& out, const phys_geom::Sphere& sphere, const LocalRay& ray,
                    float max_distance, bool ignore_inside_hit);
void raycast_capsule(ShapeRayHit& out, const phys_geom::Capsule& capsule, const LocalRay& ray,
                     float max_distance, bool ignore_inside_hit);
void raycast_cylinder(ShapeRayHit& out, const phys_geom::Cylinder& cylinder, const LocalRay& ray,
                      float max_distance, bool ignore_inside_hit);
void raycast_ellipsoid(ShapeRayHit& out, const phys_geom::Ellipsoid& ellipsoid, const LocalRay& ray,
                       float max_distance, bool ignore_inside_hit);

// The test of the shape's kind. Returns false (and writes nothing) for the
// kinds that have raycasts of their own elsewhere: convex hulls, SDFs, plug-in
// shapes (height fields) and unavailable shapes.
bool raycast_primitive(ShapeRayHit& out, const phys_geom::NarrowShape& shape, const LocalRay& ray,
                       float max_distance, bool ignore_inside_hit);

}  // namespace phys_collision
