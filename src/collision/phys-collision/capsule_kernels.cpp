// Capsule-capsule and cuboid-capsule: closed-form segment tests giving up to
// two contacts along the capsule's axis, so that a capsule lying flat on a
// face or alongside another capsule rests on two points.

#include "collision/phys-collision/kernels.h"

namespace phys_collision {

void capsule_capsule_lane(const CapsuleCapsuleRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Mat3f Ra = rotation_matrix(r.rotation_a);
  const Mat3f Rb = rotation_matrix(r.rotation_b);
  const Vec3f a = Ra.col(1), b = Rb.col(1);
  const Vec3f& T = r.translation;
  const float h1 = r.a.half_height, r1 = r.a.radius;
  const float h2 = r.b.half_height, r2 = r.b.radius;

  const float E = a.dot(b), G = a.dot(T), H = b.dot(T);
  const float s_star = (G - H * E) / guard_min(1.0f - E * E, 1e-15f);
  const float absE = std::abs(E);
  const float P = clampf(G - h2 * absE, -h1, h1);
  const float M = clampf(G + h2 * absE, -h1, h1);
  const float S = clampf(-h1 * absE - H, -h2, h2);
  const float U = clampf(h1 * absE - H, -h2, h2);
  // The closest pair of points of the two segments: s from the clamped line
  // parameter, t from s, then s once more from t. (Taking t from the
  // unclamped s*, then keeping s, misses the pair when both closest points are
  // segment ends, and the depth then depends on which capsule comes first.)
  float s = clampf(s_star, P, M);
  const float t = clampf(E * s - H, S, U);
  s = clampf(E * t + G, -h1, h1);

  const Vec3f d = s * a - t * b - T;
  const float dist = d.norm();
  const Vec3f n = dist > kFloatEps ? Vec3f(d / dist) : Vec3f(Ra.col(0));

  // Parallel weight: 1 when the first axis lies in the plane of b and n.
  const Vec3f k = b.cross(n);
  const float k2 = k.squaredNorm();
  const float x = k2 < 1e-10f ? 0.0f : (a.dot(k) * a.dot(k)) / k2;
  const float w = clampf((0.0025000002f - x) * 416.66666f, 0.0f, 1.0f);

  const float s_i[2] = {s + w * (P - s), s + w * (M - s)};
  float depth[2];
  for (int i = 0; i < 2; ++i) {
    const float ti = clampf((s_i[i] - G) / E, S, U);
    float l = (s_i[i] * a - T - ti * b).dot(n);
    // At the closest pair itself the separation is the distance.
    if (absE < kFloatEps || s_i[i] == s) l = dist;
    depth[i] = r1 + r2 - l;
  }
  out.normal = n;
  out.set(0, s_i[0] * a - r1 * n, depth[0], 0, depth[0] >= -r.margin);
  out.set(1, s_i[1] * a - r1 * n, depth[1], 1,
          depth[1] >= -r.margin && s_i[1] - s_i[0] > h1 * kFloatEps);
}

void capsule_cuboid_lane(const CapsuleCuboidRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Mat3f Rc = rotation_matrix(r.rotation_a);
  const Mat3f R = rotation_matrix(r.rotation_b);
  const Vec3f a = Rc.col(1);
  const Vec3f C = R.transpose() * (-r.translation);
  const Vec3f D = R.transpose() * a;
  const float l = r.a.half_height, rad = r.a.radius;
  const Vec3f& h = r.b.half_extents;

  // 1. Reference point and edge signs.
  const float v = clampf(C.dot(D), -l, l);
  const Vec3f P0 = C - v * D;
  Vec3f sigma;
  for (int i = 0; i < 3; ++i) sigma[i] = P0[i] < 0.0f ? -1.0f : 1.0f;

  // 2. Edge families in the order y, x, z.
  struct EdgeResult {
    Vec3f n;
    float overlap;
    float s;
  };
  auto edge_family = [&](int k) {
    Vec3f q = sigma.cwiseProduct(h);
    q[k] = 0.0f;
    const float delta = (q - C).dot(D);
    const float absDk = std::abs(D[k]);
    const float lo = clampf(delta - h[k] * absDk, -l, l);
    const float hi = clampf(delta + h[k] * absDk, -l, l);
    const float s_star = (delta + C[k] * D[k]) / guard_min(1.0f - D[k] * D[k], 1e-15f);
    const float s = clampf(s_star, lo, hi);
    const float tlo = clampf(C[k] - l * absDk, -h[k], h[k]);
    const float thi = clampf(C[k] + l * absDk, -h[k], h[k]);
    const float tau = clampf(C[k] + D[k] * s_star, tlo, thi);
    Vec3f e = Vec3f::Zero();
    e[k] = 1.0f;
    const Vec3f diff = (C + s * D) - (q + tau * e);
    Vec3f dir = diff;
    if (diff.squaredNorm() < 1e-10f) {
      dir = e.cross(D);
      if (dir.squaredNorm() < 1e-10f) {
        dir = k == 1 ? Vec3f(0, 0, 1) : (k == 0 ? Vec3f(0, 1, 0) : Vec3f(1, 0, 0));
      }
    }
    Vec3f n = dir.normalized();
    if (n.dot(C) < 0.0f) n = -n;
    const float overlap = h.x() * std::abs(n.x()) + h.y() * std::abs(n.y()) +
                          h.z() * std::abs(n.z()) - (C + s * D).dot(n);
    return EdgeResult{n, overlap, s};
  };
  const EdgeResult ey = edge_family(1), ex = edge_family(0), ez = edge_family(2);
  EdgeResult best = ey;
  if (ex.overlap <= best.overlap) best = ex;
  if (ez.overlap < best.overlap) best = ez;
  const float s_edge = best.s;

  // 4. Faces, x, y, z, each replacing only when strictly smaller.
  Vec3f n = best.n;
  float best_overlap = best.overlap;
  Vec3f varsigma;
  for (int k = 0; k < 3; ++k) varsigma[k] = C[k] > 0.0f ? 1.0f : -1.0f;
  for (int k = 0; k < 3; ++k) {
    const float f = h[k] + l * std::abs(D[k]) - std::abs(C[k]);
    if (f < best_overlap) {
      best_overlap = f;
      n = Vec3f::Zero();
      n[k] = varsigma[k];
    }
  }

  // 5. Reference face.
  const Vec3f mu = varsigma.cwiseProduct(n);
  int f;
  if (mu.x() > maxnum(mu.y(), mu.z()))
    f = 0;
  else if (mu.y() > mu.z())
    f = 1;
  else
    f = 2;
  const float qd = 1.0f / guard_min(mu[f], 1e-15f);
  const float b0 = (std::abs(C[f]) - h[f]) * qd;
  const float b1 = varsigma[f] * D[f] * qd;

  // 6-7. Project the segment onto the face plane and clip against the
  // slightly widened face rectangle.
  const Vec3f Cp = C - b0 * n;
  const Vec3f Dp = D - b1 * n;
  static constexpr int kTangents[3][2] = {{2, 1}, {2, 0}, {1, 0}};
  const float e = 0.001f * minnum(maxnum(maxnum(h.x(), h.y()), h.z()), maxnum(l, rad));
  float lo = -kFloatMax, hi = kFloatMax;
  for (int jj = 0; jj < 2; ++jj) {
    const int j = kTangents[f][jj];
    const float half = h[j] + e;
    float low, high;
    if (std::abs(Dp[j]) < 1e-15f) {
      if (std::abs(Cp[j]) <= half) {
        low = -kFloatMax;
        high = kFloatMax;
      } else {
        low = kFloatMax;
        high = -kFloatMax;
      }
    } else {
      const float p1 = -(half + Cp[j]) / Dp[j];
      const float p2 = (half - Cp[j]) / Dp[j];
      low = minnum(p1, p2);
      high = maxnum(p1, p2);
    }
    lo = maxnum(lo, low);
    hi = minnum(hi, high);
  }
  float s1 = s_edge, s2 = s_edge;
  if (lo <= hi) {
    s1 = minnum(clampf(lo, -l, l), s_edge);
    s2 = maxnum(clampf(hi, -l, l), s_edge);
  }
  const float d1 = rad - (b0 + b1 * s1);
  const float d2 = rad - (b0 + b1 * s2);
  const Vec3f N = R * n;
  out.normal = N;
  out.set(0, s1 * a - rad * N, d1, 0, d1 >= -r.margin);
  out.set(1, s2 * a - rad * N, d2, 1, d2 >= -r.margin && s2 - s1 > l * kFloatEps);
}

}  // namespace phys_collision
