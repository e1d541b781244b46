// A cylinder against one triangle. The contact normal comes straight from
// the triangle's face when the cylinder's deepest point along it lies over
// the triangle, otherwise from the support-mapping depth search. Then, by the
// normal's direction in the cylinder's frame: the cap facing the triangle
// clipped against it (cap lanes), the side against the triangle edge that
// carries the contact (side lanes), or the side line clipped by the triangle
// (side-segment lanes). Everything runs in the cylinder's frame.

#include "collision/phys-collision/contact_selection.h"
#include "collision/phys-collision/narrow_kernels.h"
#include "collision/phys-collision/triangle_kernels.h"

namespace phys_collision {

namespace {

Quatf normalized_or_identity(const Quatf& q) {
  const float len2 = q.squaredNorm(), inv = 1.0f / std::sqrt(len2);
  return len2 > 0.0f && std::isfinite(inv) ? Quatf(q.coeffs() * inv) : Quatf::Identity();
}

}  // namespace

void triangle_cylinder(const TriangleCylinderRecord& r, bool height_field, LaneContacts& out) {
  const Mat3f Ra = rotation_matrix(r.rotation_a), Rb = rotation_matrix(r.rotation_b);
  const float h = r.b.half_height, rad = r.b.radius, m = r.margin;
  const Vec3f T_local = Rb.transpose() * r.translation;
  const Mat3f M = Rb.transpose() * Ra;
  const Vec3f V[3] = {M * r.a.a - T_local, M * r.a.b - T_local, M * r.a.c - T_local};
  const Vec3f &A = V[0], &B = V[1], &C = V[2];
  const Vec3f g = (A + B + C) * 0.33333334f;
  const Vec3f N = ((C - A).cross(B - A)).normalized();
  const Vec3f me[3] = {(B - A).cross(N), (C - B).cross(N), (A - C).cross(N)};
  const Vec3f ev[3] = {B - A, C - B, A - C};
  for (int s = 0; s < 4; ++s) out.set(s, Vec3f::Zero(), 0.0f, 0, false);
  // Points are computed in the cylinder's frame; the manifold wants them
  // relative to the triangle's owner, in world axes.
  auto world = [&](const Vec3f& p) { return Vec3f(Rb * p + r.translation); };

  const bool origin_over =
      V[0].dot(me[0]) <= 0.0f && V[1].dot(me[1]) <= 0.0f && V[2].dot(me[2]) <= 0.0f;
  if (height_field) {
    const bool low = -g.dot(N) <= 0.01f;
    const bool inside = (B - A).cross(-A).dot(N) <= 1e-6f && (C - B).cross(-B).dot(N) <= 1e-6f &&
                        (A - C).cross(-C).dot(N) <= 1e-6f;
    if (low && !inside) return;  // under the surface of a neighbouring cell
    if (low) {
      // Sunk into the terrain: one contact along the triangle's normal.
      const float cos_t = std::abs(N.y());
      const float sin_t = std::sqrt(maxnum(1.0f - cos_t * cos_t, 0.0f));
      const float D =
          rad * cos_t <= h * sin_t ? rad / maxnum(sin_t, 1e-6f) : h / maxnum(cos_t, 1e-6f);
      out.normal = Rb * -N;
      out.set(0, world(-D * N), h, kSunkFeatureId, true);
      return;
    }
  } else if (origin_over && g.dot(N) > 0.0f) {
    return;  // the centre lies behind the triangle, inside its prism
  }

  // The cylinder's deepest point along -N.
  const float rho = std::sqrt(N.x() * N.x() + N.z() * N.z());
  Vec3f s = Vec3f::Zero();
  if (rho > 1e-8f) {
    s.x() = rad * -N.x() / rho;
    s.z() = rad * -N.z() / rho;
  }
  s.y() = -N.y() > 0.0f ? h : -h;
  float depth;
  Vec3f n, w;
  if ((A - s).dot(me[0]) <= 0.0f && (B - s).dot(me[1]) <= 0.0f && (C - s).dot(me[2]) <= 0.0f) {
    n = -N;
    depth = (s - g).dot(-N);
    w = s;
  } else {
    DepthSearchSettings st;
    st.min_depth = -m;
    st.convergence = 1e-6f * maxnum(h, rad);
    st.max_iterations = 25;
    const Quatf q = normalized_or_identity(r.rotation_b.conjugate() * r.rotation_a);
    const float gl = g.norm();
    const Vec3f n0 = gl < 1e-10f ? Vec3f(0.0f, 1.0f, 0.0f) : Vec3f(g / gl);
    const DepthSearchResult res =
        depth_search(CylinderSupport{h, rad}, TriangleSupport{r.a.a, r.a.b, r.a.c},
                     rotation_matrix(q), -T_local, n0, st);
    depth = res.depth;
    n = res.normal;
    w = res.witness_a;
  }
  out.normal = Rb * n;
  if (depth < -m || !(depth == depth)) return;
  if (!height_field && N.dot(n) > -0.01f) return;  // the normal does not oppose the front

  if (std::abs(n.y()) > 0.70710677f) {
    // Cap lane: the triangle projected into the cap facing it, clipped by the disc.
    const float sigma = n.y() < 0.0f ? -1.0f : 1.0f;
    const Vec3f e1 = (B - A).normalized(), e2 = e1.cross(N);
    auto plane2 = [&](const Vec3f& p) { return Eigen::Vector2f((p - g).dot(e1), (p - g).dot(e2)); };
    ContactCandidates<10> cands;
    auto push = [&](const Vec3f& p, std::int32_t id) {
      const Eigen::Vector2f q = plane2(p);
      ContactCandidate c;
      c.x = q.x();
      c.y = q.y();
      c.feature_id = id;
      cands.push(c);
    };
    Eigen::Vector2f qv[3];
    for (int k = 0; k < 3; ++k) {
      const float t = (V[k].y() - sigma * h) / n.y();
      qv[k] = Eigen::Vector2f(V[k].x() - t * n.x(), V[k].z() - t * n.z());
    }
    for (int k = 0; k < 3; ++k) {
      const Eigen::Vector2f q0 = qv[k], d = qv[(k + 1) % 3] - q0;
      const float b = q0.dot(d), L = maxnum(d.squaredNorm(), 2e-38f);
      const float disc = b * b - (q0.squaredNorm() - rad * rad) * L;
      const float mid = -b / L, half = std::sqrt(maxnum(disc, 0.0f)) / L;
      const float entry = clampf(mid - half, 0.0f, 1.0f), exit = clampf(mid + half, 0.0f, 1.0f);
      if (disc >= 0.0f && entry > 0.0f && entry < exit) push(V[k] + entry * ev[k], k);
      if (disc >= 0.0f && exit > 0.0f) push(V[k] + exit * ev[k], k + 4);
    }
    if (!(std::abs(N.dot(n)) < 0.2f)) {
      // The rim points inside the triangle, carried along n onto its plane.
      const auto rim = cylinder_cap_rim_points(rad, n.y(), w.x(), w.z());
      const Eigen::Vector2f a2 = plane2(A), b2 = plane2(B), c2 = plane2(C);
      auto cross2 = [](const Eigen::Vector2f& p, const Eigen::Vector2f& q) {
        return p.x() * q.y() - p.y() * q.x();
      };
      for (int i = 0; i < 4; ++i) {
        const Vec3f q(rim[i].x(), sigma * h, rim[i].y());
        const Vec3f p3 = q + (N.dot(g - q) / N.dot(n)) * n;
        const Eigen::Vector2f p = plane2(p3);
        const float s1 = cross2(p - a2, b2 - a2), s2 = cross2(p - b2, c2 - b2),
                    s3 = cross2(p - c2, a2 - c2);
        if ((s1 > 0.0f && s2 > 0.0f && s3 > 0.0f) || (s1 < 0.0f && s2 < 0.0f && s3 < 0.0f)) {
          push(p3, 8 + i);
        }
      }
    }
    // Depth: from the candidate along -n to the cap plane.
    const Vec3f P(0.0f, sigma, 0.0f), O = Vec3f(0.0f, sigma * h, 0.0f) - g;
    const float k = 1.0f / P.dot(-n);
    for (std::uint32_t j = 0; j < cands.count; ++j) {
      ContactCandidate& c = cands.slots[j];
      c.depth = c.x * P.dot(e1) * k + c.y * P.dot(e2) * k - P.dot(O) * k;
    }
    std::array<bool, 4> masks{};
    reduce_to_four(cands, -m, maxnum(h, rad), masks);
    for (int j = 0; j < 4; ++j) {
      const ContactCandidate& c = cands.slots[j];
      out.set(j, world(g + c.x * e1 + c.y * e2), c.depth, static_cast<std::uint32_t>(c.feature_id),
              masks[j]);
    }
    return;
  }

  // Side and side-segment lanes: the edge that carries the contact.
  int ce = 0;
  float best = me[0].dot(n);
  for (int k = 1; k < 3; ++k) {
    if (me[k].dot(n) > best) {
      best = me[k].dot(n);
      ce = k;
    }
  }
  const Vec3f& ve = V[ce];
  const Vec3f& e = ev[ce];
  const Vec3f nxz(n.x(), 0.0f, n.z());
  const float Q = n.x() * e.z() - n.z() * e.x();
  float R =
      clampf((Q * Q / (nxz.squaredNorm() * e.squaredNorm()) - 1e-4f) * 3333.3335f, 0.0f, 1.0f);
  if (std::isnan(Q * Q / (nxz.squaredNorm() * e.squaredNorm()))) R = 1.0f;
  const Vec3f w0(w.x(), 0.0f, w.z());
  Vec3f p0, p1;
  float lo_c, hi_c;
  if (std::abs(N.dot(n)) < 0.2f) {
    // Side lane: the side line's extent along the edge, or the one point
    // where the edge crosses it when the edge runs across the axis.
    const float e2 = e.squaredNorm();
    const float t0 = -((ve - w0).dot(e)) / e2;
    const float delta = std::abs(e.y()) * h / e2;
    float tc = (n.z() * (ve.x() - w.x()) - n.x() * (ve.z() - w.z())) / Q;
    if (Q * Q < 1e-4f) tc = t0;
    lo_c = clampf((1.0f - R) * (t0 - delta) + R * tc, 0.0f, 1.0f);
    hi_c = clampf((1.0f - R) * (t0 + delta) + R * tc, 0.0f, 1.0f);
    p0 = ve + lo_c * e;
    p1 = ve + hi_c * e;
  } else {
    // Side-segment lane: the side line carried along n onto the triangle's
    // plane, clipped by the triangle's edge planes.
    auto carry = [&](float y) {
      const Vec3f q(w.x(), y, w.z());
      return Vec3f(q + (N.dot(g - q) / N.dot(n)) * n);
    };
    const Vec3f p_top = carry(h), p_bot = carry(-h), d = p_top - p_bot;
    float lo = -kFloatMax, hi = kFloatMax;
    int lo_edge = -1, hi_edge = -1;
    for (int k = 0; k < 3; ++k) {
      float den = d.dot(me[k]);
      if (std::abs(den) < 1e-30f) den = den > 0.0f ? 1e-30f : -1e-30f;
      const float t = (V[k] - p_bot).dot(me[k]) / den;
      float k_lo = -kFloatMax, k_hi = kFloatMax;
      if (den > 0.0f)
        k_lo = t;
      else
        k_hi = t;
      if (k == ce) {
        k_lo = R * k_lo;
        k_hi = (1.0f - R) + R * k_hi;
      }
      if (k_lo > lo) {
        lo = k_lo;
        lo_edge = k;
      }
      if (k_hi < hi) {
        hi = k_hi;
        hi_edge = k;
      }
    }
    lo_c = clampf(lo, 0.0f, 1.0f);
    hi_c = clampf(hi, 0.0f, 1.0f);
    p0 = p_bot + lo_c * d;
    if (hi < lo) {
      // The two bounding edges meet at a vertex of the triangle.
      auto pair = [&](int x, int y) {
        return (lo_edge == x && hi_edge == y) || (lo_edge == y && hi_edge == x);
      };
      p0 = pair(0, 2) ? A : (pair(1, 0) ? B : C);
    }
    p1 = p_bot + hi_c * d;
  }
  // Radial penetration of each triangle point behind the side line.
  auto depth_at = [&](const Vec3f& p) { return (w0 - p).dot(nxz) / nxz.squaredNorm(); };
  const float d0 = depth_at(p0), d1 = depth_at(p1);
  out.set(0, world(p0), d0, 0, d0 > -m);
  out.set(1, world(p1), d1, 1, lo_c < hi_c && d1 > -m);
}

}  // namespace phys_collision
