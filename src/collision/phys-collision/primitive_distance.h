#pragma once
// Signed distance and gradient of the primitive shapes, in closed form, with
// the failure values of the SDF shape's query so that the SDF pair tester can
// treat an SDF and a primitive alike.
//
// Every function works in the primitive's local frame (round shapes along
// local y) on a domain box (the primitive's box grown by the pair's margin):
// a point with a non-finite coordinate is InvalidCell, a point outside the box
// (bounds inside) is Outside, a point where the gradient is undefined is
// NoGradient. The gradient is a unit vector, unlike the SDF shape's.

#include <expected>

#include "collision/phys-geom/aabb3.h"
#include "collision/phys-geom/sdf.h"

namespace phys_collision {

using PrimitiveDistance = std::expected<phys_geom::SdfDistance, phys_geom::SdfQueryError>;

PrimitiveDistance sphere_signed_distance(const phys_geom::Aabb3& domain, float radius,
                                         const phys_geom::Vec3f& p);
PrimitiveDistance cuboid_signed_distance(const phys_geom::Aabb3& domain,
                                         const phys_geom::Vec3f& half_extents,
                                         const phys_geom::Vec3f& p);
PrimitiveDistance capsule_signed_distance(const phys_geom::Aabb3& domain, float half_height,
                                          float radius, const phys_geom::Vec3f& p);
PrimitiveDistance cylinder_signed_distance(const phys_geom::Aabb3& domain, float half_height,
                                           float radius, const phys_geom::Vec3f& p);

}  // namespace phys_collision
