// Spheres and capsules against one triangle.

#include "collision/phys-collision/triangle_kernels.h"

namespace phys_collision {

namespace {

Vec3f front_normal(const Vec3f& a, const Vec3f& b, const Vec3f& c) {
  return ((c - a).cross(b - a)).normalized();
}

// The point lies over the triangle (within 1e-6 of its edge planes).
bool over_triangle(const Vec3f& p, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec3f& n) {
  return ((b - a).cross(p - a)).dot(n) <= 1e-6f && ((c - b).cross(p - b)).dot(n) <= 1e-6f &&
         ((a - c).cross(p - c)).dot(n) <= 1e-6f;
}

}  // namespace

TriangleClosestPoint triangle_closest_point(const Vec3f& p, const Vec3f& a, const Vec3f& b,
                                            const Vec3f& c) {
  const Vec3f ab = b - a, ac = c - a, ap = p - a, bp = p - b, cp = p - c;
  const Vec3f n = ab.cross(ac);
  const float d1 = ab.dot(ap), d2 = ac.dot(ap), d3 = ab.dot(bp), d4 = ac.dot(bp), d5 = ab.dot(cp),
              d6 = ac.dot(cp);
  const float vc = n.dot(ap.cross(bp)), va = n.dot(bp.cross(cp)), vb = n.dot(cp.cross(ap));
  auto at = [&](const Vec3f& q, std::uint32_t code) {
    return TriangleClosestPoint{q, (p - q).squaredNorm(), code};
  };
  if (d1 < 0.0f && d2 < 0.0f) return at(a, kTriangleVertexA);
  if (d3 >= 0.0f && d4 <= d3) return at(b, kTriangleVertexB);
  if (d6 >= 0.0f && d5 <= d6) return at(c, kTriangleVertexC);
  if (vc < 0.0f && d3 < 0.0f && d1 >= 0.0f) {
    return at(a + (d1 / maxnum(d1 - d3, 1e-20f)) * ab, kTriangleEdgeAB);
  }
  if (va < 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
    const float w = (d4 - d3) / maxnum((d5 - d6) + (d4 - d3), 1e-20f);
    return at(b + w * (c - b), kTriangleEdgeBC);
  }
  if (d2 >= 0.0f && d6 < 0.0f && vb < 0.0f) {
    return at(a + (d2 / maxnum(d2 - d6, 1e-20f)) * ac, kTriangleEdgeCA);
  }
  const float lambda = (a - p).dot(n) / maxnum(n.squaredNorm(), 1e-20f);
  return {p + lambda * n, (lambda * n).squaredNorm(), kTriangleFace};
}

void sphere_triangle(const SphereTriangleRecord& r, bool height_field, LaneContacts& out) {
  const Mat3f R = rotation_matrix(r.rotation_b);
  const Vec3f& T = r.translation;
  const Vec3f p = -(R.transpose() * T);
  const Vec3f &A = r.b.a, &B = r.b.b, &C = r.b.c;
  const float rad = r.a.radius;
  const Vec3f N = front_normal(A, B, C);
  const TriangleClosestPoint cp = triangle_closest_point(p, A, B, C);
  const float dist = std::sqrt(cp.distance_squared);
  const bool low = (p - A).dot(N) <= 0.01f;
  const bool deep = height_field && low && over_triangle(p, A, B, C, N);
  if (deep) {
    out.normal = R * N;
    out.set(0, -2.0f * rad * out.normal, rad, kSunkFeatureId, true);
    return;
  }
  // A centre on the triangle has no direction of its own; it takes the face's.
  const Vec3f n = dist > 1e-20f ? Vec3f((p - cp.point) / dist) : N;
  const float depth = rad - dist;
  out.normal = R * n;
  const Vec3f point = height_field && low ? Vec3f(-2.0f * rad * (R * N)) : Vec3f(R * cp.point + T);
  // One-sided: a first-list triangle does not push a sphere behind it.
  const bool front = height_field || N.dot(n) > -0.01f;
  out.set(0, point, depth, cp.feature, front && depth >= -r.margin);
}

CapsuleEdgeAxis capsule_triangle_edge_axis(const Vec3f& a, const Vec3f& b, const Vec3f& c,
                                           const Vec3f& N, const Vec3f& q0, const Vec3f& e,
                                           const Vec3f& centre, const Vec3f& axis, float hh) {
  const float L = e.norm();
  const Vec3f u = e / L;
  const float w = (q0 - centre).dot(axis), E = (q0 - centre).dot(u), F = u.dot(axis);
  const float s_star = (w - E * F) / guard_min(1.0f - F * F, kFloatEps);
  float lo = clampf(w, -hh, hh), hi = clampf(w + L * F, -hh, hh);
  if (hi < lo) std::swap(lo, hi);
  const float s = clampf(s_star, lo, hi);
  const float tau_lo = clampf(-hh * std::abs(F) - E, 0.0f, L);
  const float tau_hi = clampf(hh * std::abs(F) - E, 0.0f, L);
  const float tau = clampf(F * s_star - E, tau_lo, tau_hi);
  Vec3f d = (centre + s * axis) - (q0 + tau * u);
  if (d.squaredNorm() < 1e-13f) {
    // The axis meets the edge: the direction across both, away from the triangle.
    d = axis.cross(e);
    if (d.dot(centre) < 0.0f) d = -d;
    if (d.squaredNorm() < 1e-13f) d = N.cross(e);
  }
  const Vec3f n = d.normalized();
  const float top = maxnum(maxnum(a.dot(n), b.dot(n)), c.dot(n));
  const float overlap = top - (centre.dot(n) - hh * std::abs(axis.dot(n)));
  return {n, overlap, s, tau, tau_lo, tau_hi, u};
}

void capsule_triangle(const CapsuleTriangleRecord& r, bool height_field, LaneContacts& out) {
  const Mat3f R = rotation_matrix(r.rotation_b);
  const Vec3f g = (r.b.a + r.b.b + r.b.c) * 0.33333334f;
  const Vec3f A = r.b.a - g, B = r.b.b - g, C = r.b.c - g;
  const Vec3f c = -(R.transpose() * r.translation) - g;
  const Vec3f a = R.transpose() * rotation_matrix(r.rotation_a).col(1);
  const float hh = r.a.half_height, rad = r.a.radius, m = r.margin;
  const Vec3f N = front_normal(A, B, C);
  const float G = hh * std::abs(N.dot(a)) - N.dot(c);
  for (int s = 0; s < 2; ++s) out.set(s, Vec3f::Zero(), 0.0f, 0, false);

  if (height_field) {
    const bool low = N.dot(c) <= 0.01f;
    const bool inside = over_triangle(c, A, B, C, N);
    if (low && !inside) return;  // under the surface of a neighbouring cell
    if (low) {
      // Sunk into the terrain: the distance from the centre to the surface along N.
      const float cos_t = std::abs(a.dot(N));
      const float sin2 = maxnum(1.0f - cos_t * cos_t, 0.0f), sin_t = std::sqrt(sin2);
      const float D = rad * cos_t <= hh * sin_t
                          ? rad / maxnum(sin_t, 1e-6f)
                          : std::sqrt(maxnum(rad * rad - hh * hh * sin2, 0.0f)) + hh * cos_t;
      out.normal = R * N;
      out.set(0, -2.0f * D * out.normal, D, kSunkFeatureId, true);
      out.set(1, -2.0f * D * out.normal, D, 0, false);
      return;
    }
  }

  CapsuleEdgeAxis edge = capsule_triangle_edge_axis(A, B, C, N, A, B - A, c, a, hh);
  Vec3f edge_start = A;
  const CapsuleEdgeAxis ac = capsule_triangle_edge_axis(A, B, C, N, A, C - A, c, a, hh);
  if (ac.overlap < edge.overlap) edge = ac;
  const CapsuleEdgeAxis bc = capsule_triangle_edge_axis(A, B, C, N, B, C - B, c, a, hh);
  if (bc.overlap < edge.overlap) {
    edge = bc;
    edge_start = B;
  }
  const bool edge_lane = edge.overlap < G;
  const Vec3f n = edge_lane ? edge.normal : N;
  const float o = edge_lane ? edge.overlap : G;
  out.normal = R * n;
  const bool active = (height_field || N.dot(n) > -0.01f) && -m <= rad + G;
  if (!active) return;

  Vec3f p[2] = {Vec3f::Zero(), Vec3f::Zero()};
  int count = 0;
  if (edge_lane) {
    // Both ends of the overlap along the edge as the capsule turns parallel to it.
    const Vec3f k = n.cross(edge.u);
    const float k2 = k.squaredNorm();
    const float x = k2 < 1e-10f ? 0.0f : a.dot(k) * a.dot(k) / k2;
    const float w = clampf((0.0025000002f - x) * 416.66666f, 0.0f, 1.0f);
    const float t1 = edge.tau + w * (edge.tau_hi - edge.tau);
    const float t2 = edge.tau + w * (edge.tau_lo - edge.tau);
    p[0] = edge_start + t2 * edge.u;
    p[1] = edge_start + t1 * edge.u;
    count = t2 < t1 ? 2 : 1;
  }
  if (count < 2) {
    // The part of the axis over the triangle.
    float lo = -kFloatMax, hi = kFloatMax;
    const Vec3f starts[3] = {A, B, C}, edges[3] = {B - A, C - B, A - C};
    for (int i = 0; i < 3; ++i) {
      const Vec3f me = N.cross(edges[i]);
      const float num = (c - starts[i]).dot(me), den = a.dot(me);
      if (den > 0.0f)
        hi = minnum(hi, -num / den);
      else
        lo = maxnum(lo, num / maxnum(std::abs(den), 1e-15f));
    }
    lo = maxnum(lo, -hh);
    hi = minnum(hi, hh);
    const float s_hi = maxnum(hi, -hh), s_lo = minnum(lo, hh);
    auto project = [&](float s) {
      const Vec3f x = c + s * a;
      return Vec3f(x - N.dot(x) * N);
    };
    if (!edge_lane) {
      if (N.dot(c) >= 0.0f) {
        p[0] = project(s_lo);
        p[1] = project(s_hi);
        count = 2;
      }
    } else if (lo <= hi) {
      const float far = std::abs(s_lo - edge.s) < std::abs(s_hi - edge.s) ? s_hi : s_lo;
      if (N.dot(c + far * a) > 0.0f) {
        p[1] = project(far);
        count = 2;
      }
    }
  }
  if (count == 0) return;

  // Depth: the radius minus the distance along n from the triangle point up
  // to the capsule's axis line.
  const Vec3f n_perp = n - n.dot(a) * a;
  const float l2 = 1.0f - n.dot(a) * n.dot(a);
  float depth[2];
  for (int i = 0; i < 2; ++i) depth[i] = rad + n_perp.dot(p[i] - c) / l2;
  const bool along_axis = l2 < 1e-7f;
  if (along_axis) depth[0] = o + rad;
  const bool first_is_lower = !(a.dot(p[1] - c) < a.dot(p[0] - c));
  std::uint32_t id0 = first_is_lower ? 0u : 1u, id1 = first_is_lower ? 1u : 0u;
  if (N.dot(n) >= 0.999999f) id0 += 32768u;
  out.set(0, R * (p[0] - c), depth[0], id0, depth[0] > -m);
  out.set(1, R * (p[1] - c), depth[1], id1, count == 2 && !along_axis && depth[1] > -m);
}

}  // namespace phys_collision
