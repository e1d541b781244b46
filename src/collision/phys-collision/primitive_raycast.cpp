// Ray tests against the primitive shapes.

#include "collision/phys-collision/primitive_raycast.h"

namespace phys_collision {

namespace {

constexpr float kPlaneEps = 1.1920929e-7f;  // 2^-23

void miss(ShapeRayHit& out) {
  out.hit = false;
}

void hit(ShapeRayHit& out, float distance, const Vec3f& normal) {
  out.hit = true;
  out.distance = distance;
  out.normal = normal;
}

void inside_rule(ShapeRayHit& out, const LocalRay& ray, bool ignore_inside_hit) {
  if (ignore_inside_hit)
    miss(out);
  else
    hit(out, 0.0f, -ray.direction);
}

// Advance of a far origin to R short of its closest approach to the centre.
struct Shifted {
  float t0;
  Vec3f origin;
};
Shifted start_shift(const LocalRay& ray, float reach) {
  const float t0 = maxnum(-ray.origin.dot(ray.direction) - reach, 0.0f);
  return {t0, ray.origin + t0 * ray.direction};
}

// The sphere of `radius` about `centre`, from the shifted start.
void sphere_step(ShapeRayHit& out, const Shifted& s, const Vec3f& centre, float radius,
                 const LocalRay& ray, float max_distance, bool ignore_inside_hit) {
  const Vec3f q = s.origin - centre;
  const Vec3f& d = ray.direction;
  const float b = d.dot(q);
  const float c2 = q.dot(q) - radius * radius;
  if (b > 0.0f && c2 > 0.0f) return miss(out);  // outside and moving away
  const float disc = b * b - c2;
  if (disc < 0.0f) return miss(out);
  const float t = -b - std::sqrt(disc);
  if (-s.t0 > t) return inside_rule(out, ray, ignore_inside_hit);
  const float distance = s.t0 + t;
  if (distance > max_distance) return miss(out);
  hit(out, distance, (q + t * d).normalized());
}

// The infinite tube of `radius` about the y axis, in x and z only.
struct Tube {
  float b, c2, a;
};
Tube tube(const Shifted& s, const Vec3f& d, float radius) {
  const Vec3f& o = s.origin;
  return {d.x() * o.x() + d.z() * o.z(), o.x() * o.x() + o.z() * o.z() - radius * radius,
          d.x() * d.x() + d.z() * d.z()};
}

// A hit on the tube's side at t_side (from the shifted start).
void side_hit(ShapeRayHit& out, const Shifted& s, float t_side, float t_c, const LocalRay& ray,
              float max_distance, bool ignore_inside_hit) {
  if (-s.t0 > t_side) return inside_rule(out, ray, ignore_inside_hit);
  const float distance = s.t0 + t_side;
  if (distance > max_distance) return miss(out);
  const Vec3f& o = s.origin;
  const Vec3f& d = ray.direction;
  const Vec3f p(o.x() + t_c * d.x(), 0.0f, o.z() + t_c * d.z());
  hit(out, distance, p.normalized());
}

// The cap plane y = y_cap of a cylinder of half height h and radius r.
void cap_step(ShapeRayHit& out, const Shifted& s, float y_cap, float h, float r,
              const LocalRay& ray, float max_distance) {
  const Vec3f& o = s.origin;
  const Vec3f& d = ray.direction;
  if (std::abs(o.y()) > h && d.y() * o.y() >= 0.0f) return miss(out);  // beyond, not approaching
  const float t = (y_cap - o.y()) / d.y();
  const float px = o.x() + t * d.x(), pz = o.z() + t * d.z();
  if (!(px * px + pz * pz <= r * r)) return miss(out);
  const float distance = s.t0 + t;
  if (distance > max_distance) return miss(out);
  hit(out, distance, Vec3f(0.0f, d.y() < 0.0f ? 1.0f : -1.0f, 0.0f));
}

// The tube of `radius` about the y axis cut at y = ±h, as capsules and
// cylinders share it: misses, side hits and starts inside are settled here. A
// ray that meets the tube's side beyond an end, or runs along the axis, goes
// to `end(y)` with y the end it meets (`axis_end` for one along the axis).
template <class End>
void finite_tube_step(ShapeRayHit& out, const Shifted& s, float h, float radius, float axis_end,
                      const LocalRay& ray, float max_distance, bool ignore_inside_hit, End&& end) {
  const Vec3f& d = ray.direction;
  const Tube k = tube(s, d, radius);
  if (k.b > 0.0f && k.c2 > 0.0f) return miss(out);
  if (k.a > 1e-8f) {
    const float disc = k.b * k.b - k.c2 * k.a;
    if (disc < 0.0f) return miss(out);
    const float t_side = (-k.b - std::sqrt(disc)) / k.a;
    const float t_c = maxnum(-s.t0, t_side);
    const float y = s.origin.y() + d.y() * t_c;
    if (y > h) return end(h);
    if (y < -h) return end(-h);
    return side_hit(out, s, t_side, t_c, ray, max_distance, ignore_inside_hit);
  }
  // Parallel to the axis.
  if (k.c2 < 0.0f && -h < s.origin.y() && s.origin.y() < h) {
    return inside_rule(out, ray, ignore_inside_hit);
  }
  end(axis_end);
}

}  // namespace

void raycast_infinite_plane(ShapeRayHit& out, const LocalRay& ray, float max_distance,
                            bool ignore_inside_hit) {
  const float h = ray.origin.y();
  if (!ignore_inside_hit && std::abs(h) <= kPlaneEps) {
    return hit(out, 0.0f, Vec3f(0.0f, 1.0f, 0.0f));
  }
  const float dy = ray.direction.y();
  if (std::abs(dy) < kPlaneEps) return miss(out);  // parallel
  const float t = -h / dy;
  if (!(t > 0.0f && t <= max_distance)) return miss(out);
  if (h > 0.0f) return hit(out, t, Vec3f(0.0f, 1.0f, 0.0f));
  if (ignore_inside_hit) return miss(out);  // from below: inside the solid side
  hit(out, t, Vec3f(0.0f, -1.0f, 0.0f));
}

void raycast_cuboid(ShapeRayHit& out, const phys_geom::Cuboid& cuboid, const LocalRay& ray,
                    float max_distance, bool ignore_inside_hit) {
  float entry[3], t_in = -kFloatMax, t_out = kFloatMax;
  for (int i = 0; i < 3; ++i) {
    const float d = ray.direction[i], o = ray.origin[i], h = cuboid.half_extents[i];
    const float s = d < 0.0f ? -1.0f : 1.0f;
    const float inv = s / maxnum(std::abs(d), 1e-15f);
    const float a = (-h - o) * inv, b = (h - o) * inv;
    entry[i] = minnum(a, b);
    t_in = i == 0 ? entry[i] : maxnum(t_in, entry[i]);
    t_out = i == 0 ? maxnum(a, b) : minnum(t_out, maxnum(a, b));
  }
  const float limit = minnum(max_distance, t_out);  // max_distance when t_out is NaN
  if (limit < maxnum(t_in, 0.0f)) return miss(out);
  if (t_in <= 0.0f) return inside_rule(out, ray, ignore_inside_hit);
  Vec3f n = Vec3f::Zero();
  for (int i = 0; i < 3; ++i) {
    if (entry[i] == t_in) {  // an edge or corner takes the first axis
      n[i] = ray.direction[i] > 0.0f ? -1.0f : 1.0f;
      break;
    }
  }
  hit(out, t_in, n);
}

void raycast_sphere(ShapeRayHit& out, const phys_geom::Sphere& sphere, const LocalRay& ray,
                    float max_distance, bool ignore_inside_hit) {
  const Shifted s = start_shift(ray, sphere.radius);
  sphere_step(out, s, Vec3f::Zero(), sphere.radius, ray, max_distance, ignore_inside_hit);
}

void raycast_capsule(ShapeRayHit& out, const phys_geom::Capsule& capsule, const LocalRay& ray,
                     float max_distance, bool ignore_inside_hit) {
  const float h = capsule.half_height, r = capsule.radius;
  const Shifted s = start_shift(ray, r + h);
  finite_tube_step(out, s, h, r, s.origin.y() > 0.0f ? h : -h, ray, max_distance, ignore_inside_hit,
                   [&](float y) {
                     sphere_step(out, s, Vec3f(0.0f, y, 0.0f), r, ray, max_distance,
                                 ignore_inside_hit);
                   });
}

void raycast_cylinder(ShapeRayHit& out, const phys_geom::Cylinder& cylinder, const LocalRay& ray,
                      float max_distance, bool ignore_inside_hit) {
  const float h = cylinder.half_height, r = cylinder.radius;
  const Shifted s = start_shift(ray, h + r);
  finite_tube_step(out, s, h, r, ray.direction.y() > 0.0f ? -h : h, ray, max_distance,
                   ignore_inside_hit,
                   [&](float y) { cap_step(out, s, y, h, r, ray, max_distance); });
}

void raycast_ellipsoid(ShapeRayHit& out, const phys_geom::Ellipsoid& ellipsoid, const LocalRay& ray,
                       float max_distance, bool ignore_inside_hit) {
  const Vec3f radii(ellipsoid.semi_axes[0], ellipsoid.semi_axes[1], ellipsoid.semi_axes[2]);
  const Vec3f o = ray.origin.cwiseQuotient(radii);
  const Vec3f d = ray.direction.cwiseQuotient(radii);
  const float A = d.dot(d), B = 2.0f * o.dot(d), C = o.dot(o) - 1.0f;
  const float disc = B * B - 4.0f * A * C;
  if (disc < 0.0f) return miss(out);
  const float t1 = (-B - std::sqrt(disc)) * (0.5f / A);
  if (ignore_inside_hit) {
    if (!(t1 >= 0.0f)) return miss(out);
  } else if (!(t1 >= 0.0f)) {
    const float t2 = (std::sqrt(disc) - B) * (0.5f / A);
    if (t2 >= 0.0f) return inside_rule(out, ray, false);
    return miss(out);  // the ellipsoid lies behind
  }
  if (t1 > max_distance) return miss(out);
  const Vec3f p = ray.origin + t1 * ray.direction;
  hit(out, t1, p.cwiseQuotient(radii.cwiseProduct(radii)).normalized());
}

bool raycast_primitive(ShapeRayHit& out, const phys_geom::NarrowShape& shape, const LocalRay& ray,
                       float max_distance, bool ignore_inside_hit) {
  using phys_geom::ShapeKind;
  switch (shape.kind) {
    case ShapeKind::Cuboid:
      raycast_cuboid(out, shape.cuboid, ray, max_distance, ignore_inside_hit);
      return true;
    case ShapeKind::Sphere:
      raycast_sphere(out, shape.sphere, ray, max_distance, ignore_inside_hit);
      return true;
    case ShapeKind::Capsule:
      raycast_capsule(out, shape.capsule, ray, max_distance, ignore_inside_hit);
      return true;
    case ShapeKind::Cylinder:
      raycast_cylinder(out, shape.cylinder, ray, max_distance, ignore_inside_hit);
      return true;
    case ShapeKind::InfinitePlane:
      raycast_infinite_plane(out, ray, max_distance, ignore_inside_hit);
      return true;
    case ShapeKind::Ellipsoid:
      raycast_ellipsoid(out, shape.ellipsoid, ray, max_distance, ignore_inside_hit);
      return true;
    default:
      return false;
  }
}

}  // namespace phys_collision
