// Closed-form contact tests computed by their pair tasks: sphere against
// sphere, plane, capsule and cuboid; capsule and ellipsoid against a plane.
// Each candidate passes when -margin < depth (strict; a NaN depth fails).

#include "collision/phys-collision/kernels.h"

namespace phys_collision {

namespace {
const Vec3f kUp(0.0f, 1.0f, 0.0f);
bool passes(float depth, float margin) {
  return -margin < depth;
}
}  // namespace

void sphere_sphere_lane(const SphereSphereRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Vec3f& t = r.translation;
  const float dist = std::sqrt(t.x() * t.x() + t.y() * t.y() + t.z() * t.z());
  const float depth = (r.a.radius + r.b.radius) - dist;
  Vec3f n = kUp;
  if (dist > 0.0f) n = t * (-1.0f / dist);
  out.normal = n;
  out.set(0, -r.a.radius * n, depth, 0, passes(depth, r.margin));
}

void sphere_plane_lane(const SpherePlaneRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Vec3f n = rotate(r.rotation_b, kUp);
  const float h = rotate_inverse(r.rotation_b, -r.translation).y();
  const float depth = r.a.radius - h;
  out.normal = n;
  out.set(0, -r.a.radius * n, depth, 0, passes(depth, r.margin));
}

void sphere_capsule_lane(const SphereCapsuleRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Vec3f& t = r.translation;
  const Vec3f a = rotate(r.rotation_b, kUp);
  float s = -a.dot(t);
  s = minnum(s, r.b.half_height);
  s = maxnum(s, -r.b.half_height);
  const Vec3f w = t + s * a;
  const float dist = w.norm();
  Vec3f n;
  if (dist > 0.0f) {
    n = -w * (1.0f / dist);
  } else {
    n = -rotate(r.rotation_b, Vec3f(1.0f, 0.0f, 0.0f));
  }
  const float depth = (r.b.radius + r.a.radius) - dist;
  out.normal = n;
  out.set(0, -r.a.radius * n, depth, 0, passes(depth, r.margin));
}

void sphere_cuboid_lane(const SphereCuboidRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Mat3f R = rotation_matrix(r.rotation_b);
  const Vec3f u = R.transpose() * r.translation;
  const Vec3f& h = r.b.half_extents;
  Vec3f d;
  for (int i = 0; i < 3; ++i) d[i] = clampf(u[i], -h[i], h[i]) - u[i];
  const float dist = d.norm();
  Vec3f local;
  float depth;
  if (dist != 0.0f) {
    local = d / dist;
    depth = r.a.radius - dist;
  } else {
    int axis = 0;
    float best = h[0] - std::abs(u[0]);
    for (int i = 1; i < 3; ++i) {
      const float v = h[i] - std::abs(u[i]);
      if (v < best) {
        best = v;
        axis = i;
      }
    }
    local = Vec3f::Zero();
    local[axis] = u[axis] < 0.0f ? 1.0f : -1.0f;
    depth = r.a.radius + best;
  }
  const Vec3f n = R * local;
  out.normal = n;
  out.set(0, -r.a.radius * n, depth, 0, passes(depth, r.margin));
}

void capsule_plane_lane(const CapsulePlaneRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Vec3f a = rotate(r.rotation_a, kUp);
  const Vec3f n = rotate(r.rotation_b, kUp);
  const float h = rotate_inverse(r.rotation_b, -r.translation).y();
  const float an = rotate_inverse(r.rotation_b, a).y();
  const float hh = r.a.half_height, rad = r.a.radius;
  const float d1 = rad - (hh * an + h);
  const float d2 = rad - (h - hh * an);
  out.normal = n;
  // The task packs present slots in slot order, so a lone passing end lands
  // in the manifold's first contact with its own feature id.
  out.set(0, hh * a - rad * n, d1, 0, passes(d1, r.margin));
  out.set(1, -hh * a - rad * n, d2, 1, passes(d2, r.margin));
}

void ellipsoid_plane_lane(const EllipsoidPlaneRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Vec3f n = rotate(r.rotation_b, kUp);
  const float h = rotate_inverse(r.rotation_b, -r.translation).y();
  const Vec3f m = rotate_inverse(r.rotation_a, n);
  const Vec3f& e = r.a.semi_axes;
  const float ext = Vec3f(e.x() * m.x(), e.y() * m.y(), e.z() * m.z()).norm();
  const float depth = ext - h;
  const float inv = 1.0f / maxnum(ext, kFloatEps);
  const Vec3f p = -Vec3f(e.x() * e.x() * m.x(), e.y() * e.y() * m.y(), e.z() * e.z() * m.z()) * inv;
  out.normal = n;
  out.set(0, rotate(r.rotation_a, p), depth, 0, passes(depth, r.margin));
}

}  // namespace phys_collision
