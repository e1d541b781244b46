#pragma once
// Support-mapping depth search: how deep two convex shapes overlap (or how
// far apart they are) along the best unit normal, for pairs without a
// closed-form test.
//
// The search minimises the support depth of the Minkowski difference A - B
// over the normals it tries, in A's local frame. Each next normal comes from
// a simplex of up to three support points: the direction from the simplex
// feature nearest a target to that target, or the simplex triangle's normal
// when the target projects inside it. The target is the origin for separated
// pairs and the point at the best depth along the best normal for
// penetrating ones.
//
// One template serves every shape pair: it binds two support mappings
// (sphere, capsule, cuboid, cylinder, ellipsoid, triangle, convex hull) to the
// search. It runs per pair; the four pairs of a group are independent, so a
// four-lane caller runs it lane by lane.

#include <cmath>
#include <cstdint>

#include "collision/phys-collision/scalar_math.h"
#include "collision/phys-geom/hull_wide.h"

namespace phys_collision {

struct DepthSearchSettings {
  bool stagnation_check = false;
  float stagnation_floor = 0.0f;  // stagnation counts only above this best depth
  std::uint32_t stagnation_limit = 0;
  bool inactive = false;              // the caller excludes the pair
  float min_depth = 0.0f;             // separation cut-off (minus the contact margin)
  float convergence = 1e-5f;          // simplex convergence radius, largest stagnant change
  std::uint64_t max_iterations = 25;  // support evaluations after the first
  bool push = false;                  // pushed search direction for penetrating pairs
};

struct DepthSearchResult {
  float depth = 0.0f;
  Vec3f normal = Vec3f(0.0f, 1.0f, 0.0f);  // unit, A's frame, from A towards B
  Vec3f witness_a = Vec3f::Zero();         // on A, A's frame
};

// Support mappings: the point of the shape farthest along u, local frame.
struct SphereSupport {
  float radius;
  Vec3f operator()(const Vec3f& u) const { return radius * u / u.norm(); }
};
struct CapsuleSupport {
  float half_height, radius;
  Vec3f operator()(const Vec3f& u) const {
    return Vec3f(0.0f, sign_bit(u.y()) * half_height, 0.0f) + radius * u / u.norm();
  }
};
struct CuboidSupport {
  Vec3f half_extents;
  Vec3f operator()(const Vec3f& u) const {
    return Vec3f(sign_bit(u.x()) * half_extents.x(), sign_bit(u.y()) * half_extents.y(),
                 sign_bit(u.z()) * half_extents.z());
  }
};
struct CylinderSupport {
  float half_height, radius;
  Vec3f operator()(const Vec3f& u) const {
    const float rho = std::sqrt(u.x() * u.x() + u.z() * u.z());
    Vec3f p = Vec3f::Zero();
    if (rho > 1e-8f) {
      p.x() = radius * u.x() / rho;
      p.z() = radius * u.z() / rho;
    }
    p.y() = u.y() > 0.0f ? half_height : -half_height;
    return p;
  }
};
struct EllipsoidSupport {
  Vec3f semi_axes;
  Vec3f operator()(const Vec3f& u) const {
    const Vec3f v = semi_axes.cwiseProduct(u);
    const float L = v.norm();
    if (L >= kFloatEps) return semi_axes.cwiseProduct(v) / L;
    return Vec3f(semi_axes.x(), 0.0f, 0.0f);
  }
};
struct TriangleSupport {
  Vec3f a, b, c;
  Vec3f operator()(const Vec3f& u) const {
    const float da = u.dot(a), db = u.dot(b), dc = u.dot(c);
    const float m1 = std::isnan(dc) ? db : maxnum(db, dc);
    const float m = std::isnan(m1) ? da : maxnum(da, m1);
    if (da == m) return a;
    if (db == m) return b;
    return c;
  }
};
// A hull in its stored frame (callers apply the origin offset).
struct HullSupport {
  const phys_geom::ConvexHullWide* hull;
  Vec3f operator()(const Vec3f& u) const {
    const auto [index, p] = hull->support_vertex({u.x(), u.y(), u.z()});
    return Vec3f(p[0], p[1], p[2]);
  }
};

namespace detail {

struct SimplexSlot {
  Vec3f w = Vec3f::Zero();
  Vec3f p = Vec3f::Zero();
  float weight = 0.0f;
  bool exists = false;
};
struct DepthSimplex {
  SimplexSlot s[3];
  float total = 1.0f;
};

// One simplex step. Returns false when the lane terminated (the next normal
// is then not written).
inline bool depth_simplex_step(DepthSimplex& x, const SimplexSlot* v, float eps,
                               const Vec3f& best_n, float best_d, bool push, Vec3f& next) {
  const float dpos = std::isnan(best_d) ? 0.0f : maxnum(best_d, 0.0f);
  const Vec3f T = best_n * dpos;
  const float r = best_d <= 0.0f ? eps - best_d : eps;
  const float r2 = r * r;
  SimplexSlot &A = x.s[0], &B = x.s[1], &C = x.s[2];

  if (v != nullptr) {
    if (A.exists && B.exists && C.exists) {
      const Vec3f N = (B.w - A.w).cross(A.w - C.w);
      const Vec3f K = N.cross(v->w - T);
      const float sa = K.dot(v->w - A.w), sb = K.dot(v->w - B.w), sc = K.dot(v->w - C.w);
      if (sb >= 0.0f && sc < 0.0f)
        A = *v;
      else if (sc >= 0.0f && sa < 0.0f)
        B = *v;
      else
        C = *v;
    } else {
      for (SimplexSlot& s : x.s) {
        if (!s.exists) s = *v;
      }
    }
  } else {
    for (SimplexSlot& s : x.s) {
      if (!s.exists) s = A;
    }
  }
  const Vec3f a = A.w, b = B.w, c = C.w;
  const Vec3f N = (b - a).cross(a - c);
  const float S = N.squaredNorm();
  const float la = ((c - b).cross(b - T)).dot(N);
  const float lc = ((b - a).cross(a - T)).dot(N);
  const float lb = S - la - lc;
  const bool degenerate = S < kFloatEps;
  const float e_ab = (b - a).squaredNorm(), e_bc = (c - b).squaredNorm(),
              e_ca = (a - c).squaredNorm();
  const bool point = maxnum(maxnum(e_ab, e_bc), e_ca) < 1e-14f;
  const bool outside = la < 0.0f || lb < 0.0f || lc < 0.0f;

  bool terminated = false;
  bool keep[3] = {true, false, false};
  float wt[3] = {1.0f, 0.0f, 0.0f};
  float total = 1.0f;
  Vec3f D = T - a;
  if (point && (a - T).squaredNorm() < r2) terminated = true;

  bool inside = false;
  if (!terminated && ((degenerate && !point) || outside)) {
    auto param = [&](const Vec3f& p0, const Vec3f& p1) {
      const float t = (T - p0).dot(p1 - p0) / (p1 - p0).squaredNorm();
      return std::isnan(t) ? 0.0f : clampf(t, 0.0f, 1.0f);
    };
    const float t_ab = param(a, b), t_bc = param(b, c), t_ca = param(c, a);
    const Vec3f q_ab = a + t_ab * (b - a), q_bc = b + t_bc * (c - b), q_ca = c + t_ca * (a - c);
    const float D_ab = (q_ab - T).squaredNorm(), D_bc = (q_bc - T).squaredNorm(),
                D_ca = (q_ca - T).squaredNorm();
    int edge;
    if ((e_bc == 0.0f || D_ab < D_bc) && (e_ca == 0.0f || D_ab < D_ca))
      edge = 0;
    else if (e_ca == 0.0f || D_bc < D_ca)
      edge = 1;
    else
      edge = 2;
    const int i0 = edge, i1 = (edge + 1) % 3;
    const float t = edge == 0 ? t_ab : (edge == 1 ? t_bc : t_ca);
    const Vec3f q = edge == 0 ? q_ab : (edge == 1 ? q_bc : q_ca);
    const float dist = edge == 0 ? D_ab : (edge == 1 ? D_bc : D_ca);
    if (dist <= r2) terminated = true;
    keep[0] = keep[1] = keep[2] = false;
    wt[0] = wt[1] = wt[2] = 0.0f;
    if (t == 0.0f) {
      keep[i0] = true;
      wt[i0] = 1.0f;
    } else if (t == 1.0f) {
      keep[i1] = true;
      wt[i1] = 1.0f;
    } else {
      keep[i0] = keep[i1] = true;
      wt[i0] = 1.0f - t;
      wt[i1] = t;
    }
    D = T - q;
  } else if (!terminated && !degenerate && !point && !outside) {
    inside = true;
    keep[0] = keep[1] = keep[2] = true;
    Vec3f Np = N;
    if (N.dot(best_n) < 0.0f) Np = -N;
    const float h = (a - T).dot(Np);
    if (h * h <= r2 * S) terminated = true;
    wt[0] = la;
    wt[1] = lb;
    wt[2] = lc;
    total = S;
    D = Np;
  }
  for (int i = 0; i < 3; ++i) {
    x.s[i].exists = keep[i];
    x.s[i].weight = wt[i];
  }
  x.total = total;
  if (terminated) return false;
  if (push && (best_d > 0.0f || std::isnan(best_d)) && !inside) D = T + 4.0f * D;
  next = D.norm() > 1e-6f ? Vec3f(D / D.norm()) : Vec3f(0.0f, 1.0f, 0.0f);
  return true;
}

}  // namespace detail

// The search for one pair: B posed in A's frame by rotation R and translation
// t; n0 is the initial normal (A's frame, unit length expected).
template <class SupA, class SupB>
DepthSearchResult depth_search(const SupA& sa, const SupB& sb, const Mat3f& R, const Vec3f& t,
                               const Vec3f& n0, const DepthSearchSettings& s) {
  auto support = [&](const Vec3f& n, detail::SimplexSlot& out) {
    out.p = sa(n);
    const Vec3f u = R.transpose() * (-n);
    out.w = out.p - (R * sb(u) + t);
    return n.dot(out.w);
  };
  detail::DepthSimplex x;
  detail::SimplexSlot first;
  const float d0 = support(n0, first);
  x.s[0] = first;
  x.s[0].weight = 1.0f;
  x.s[0].exists = true;
  x.s[1] = x.s[2] = x.s[0];
  x.s[1].weight = x.s[2].weight = 0.0f;
  x.s[1].exists = x.s[2].exists = false;
  x.total = 1.0f;

  DepthSearchResult result;
  if (s.inactive || d0 < s.min_depth) {
    result.depth = d0;
    return result;
  }
  Vec3f best_n = Vec3f(0.0f, 1.0f, 0.0f);
  {
    const float len2 = n0.squaredNorm();
    const float inv = 1.0f / std::sqrt(len2);
    if (len2 > 0.0f && std::isfinite(inv)) best_n = n0 * inv;
  }
  float best_d = d0;
  Vec3f n;
  bool active = detail::depth_simplex_step(x, nullptr, s.convergence, best_n, best_d, s.push, n);
  if (active) {
    std::uint32_t counter = 0;
    float prev = d0;
    for (std::uint64_t it = 0; it < s.max_iterations; ++it) {
      detail::SimplexSlot v;
      const float depth = support(n, v);
      v.exists = true;
      if (depth < best_d) {
        best_d = depth;
        best_n = n;
      }
      if (best_d <= s.min_depth) break;
      if (!detail::depth_simplex_step(x, &v, s.convergence, best_n, best_d, s.push, n)) break;
      if (s.stagnation_check) {
        if (s.stagnation_floor < best_d && std::abs(prev - best_d) <= s.convergence)
          ++counter;
        else
          counter = 0;
        if (counter >= s.stagnation_limit) break;
      }
      prev = best_d;
    }
  }
  result.depth = best_d;
  result.normal = best_n;
  result.witness_a =
      (x.s[0].weight * x.s[0].p + x.s[1].weight * x.s[1].p + x.s[2].weight * x.s[2].p) / x.total;
  return result;
}

}  // namespace phys_collision
