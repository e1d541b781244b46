// A convex hull against one triangle (the triangle is shape A). The contact
// normal comes from the triangle's face when the hull's deepest point along
// it lies over the triangle, otherwise from the depth search with the hull as
// the search's shape; the hull face that best matches the normal is clipped
// against the triangle and the candidates are reduced to four. Geometry runs
// in hull space (the hull's stored frame).

#include "collision/phys-collision/depth_search.h"
#include "collision/phys-collision/hull_access.h"
#include "collision/phys-collision/triangle_kernels.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {

namespace {

Quatf normalized_or_identity(const Quatf& q) {
  const float len2 = q.squaredNorm(), inv = 1.0f / std::sqrt(len2);
  return len2 > 0.0f && std::isfinite(inv) ? Quatf(q.coeffs() * inv) : Quatf::Identity();
}

bool over(const Vec3f V[3], const Vec3f& n, const Vec3f& X, float bound) {
  for (int k = 0; k < 3; ++k) {
    if (!(((V[(k + 1) % 3] - V[k]).cross(X - V[k])).dot(n) <= bound)) return false;
  }
  return true;
}

ManifoldCandidates& candidate_scratch() {
  thread_local ManifoldCandidates v;
  v.clear();
  return v;
}

}  // namespace

void triangle_hull(const TriangleHullRecord& r, const ShapeContainer* container, bool height_field,
                   int lane, LaneContacts& out) {
  if (container == nullptr) kavel_utils::fatal("ShapeContainer is required for ConvexHullWide");
  const ConvexHullWide& hull = lookup_hull(container, r.b.hull, "hull must exist");
  const Mat3f Ra = rotation_matrix(r.rotation_a), Rb = rotation_matrix(r.rotation_b);
  const Vec3f o = hull_offset(hull);
  const Vec3f& t = r.translation;
  const float m = r.margin;
  const Vec3f src[3] = {r.a.a, r.a.b, r.a.c};
  Vec3f V[3];
  for (int k = 0; k < 3; ++k) V[k] = Rb.transpose() * (Ra * src[k] - t) - o;
  const Vec3f T = (V[0] + V[1] + V[2]) / 3.0f;
  const Vec3f n_tri = ((V[1] - V[0]).cross(V[0] - V[2])).normalized();
  const Vec3f c = to_vec3f(hull.centroid);
  const float size = hull_size_scale(hull);
  for (int s = 0; s < 4; ++s) out.set(s, Vec3f::Zero(), 0.0f, 0, false);
  const Vec3f base = t + Rb * o;  // hull space origin, relative to the triangle's owner
  out.normal = Rb * -n_tri;

  const bool low = -T.dot(n_tri) <= 0.01f;
  const bool centred = over(V, n_tri, c, 1e-6f);
  if (!height_field && T.dot(n_tri) > 0.0f && over(V, n_tri, Vec3f::Zero(), 0.0f)) {
    return;  // the hull's origin lies behind the triangle, inside its prism
  }
  if (height_field && low && !centred) return;  // under a neighbouring cell's surface
  if (height_field && low) {
    // Sunk into the terrain: one contact along the triangle's normal, as deep
    // as the hull reaches above its centre.
    const Vec3f top = to_vec3f(hull.support_vertex(to_array(n_tri)).second);
    const float lift = (top - c).dot(n_tri);
    const Vec3f N = Rb * -n_tri;
    out.normal = N;
    out.set(0, base + Rb * c + N * lift, lift, kSunkFeatureId, true);
    return;
  }

  const Vec3f s = to_vec3f(hull.support_vertex(to_array(-n_tri)).second);
  const float face_depth = (s - T).dot(-n_tri);
  float depth = face_depth;
  Vec3f N = -n_tri, w = s;
  if (!over(V, n_tri, s, 0.0f)) {
    DepthSearchSettings st;
    st.min_depth = -m;
    st.convergence = 1e-5f * size;
    st.max_iterations = 25;
    const Quatf q = normalized_or_identity(r.rotation_b.conjugate() * r.rotation_a);
    const float tl = T.norm();
    const Vec3f seed = tl >= 1e-10f ? Vec3f(T / tl) : Vec3f(0.0f, 1.0f, 0.0f);
    const DepthSearchResult res =
        depth_search(HullSupport{&hull}, TriangleSupport{src[0], src[1], src[2]},
                     rotation_matrix(q), -(Rb.transpose() * t) - o, seed, st);
    depth = res.depth;
    N = res.normal;
    w = res.witness_a;
    if (height_field && N.dot(n_tri) > -0.5f) {
      // More than 60 degrees off the terrain's normal: take the face's.
      N = -n_tri;
      w = s;
      depth = face_depth;
    }
  }
  out.normal = Rb * N;
  if (!(depth >= -m)) return;
  if (!height_field && N.dot(n_tri) > 0.01f) return;  // touching from behind

  // An overlapping pair whose face cannot be clipped keeps the search's
  // contact, on the triangle's side of the witness.
  auto fallback = [&] { out.set(0, base + Rb * (w - N * depth), depth, 0, true); };
  const auto [face, m_arr] = hull.best_bounding_plane(to_array(N), to_array(w), 1e-5f * size);
  const Vec3f mf = to_vec3f(m_arr);
  const float nm = N.dot(mf);
  if (!(std::abs(nm) > 0.1f)) return fallback();
  const auto run = hull.face(face);
  if (run.empty()) kavel_utils::fatal("empty face");
  const std::size_t limit = std::max<std::size_t>(6, run.size());

  Vec3f Vp[3];  // the triangle projected along N onto the face's plane
  for (int k = 0; k < 3; ++k) Vp[k] = V[k] - N * ((V[k] - w).dot(mf) / nm);
  const Vec3f b1 = (V[1] - V[0]).normalized(), b2 = b1.cross(n_tri);
  const PlaneFrame frame{V[0], b1, b2};
  ManifoldCandidates& cands = candidate_scratch();
  auto add = [&](const Vec3f& X, std::uint32_t id) {
    if (cands.size() >= limit) return;
    const Vec3f q = X - V[0];
    cands.push_back({q.dot(b1), q.dot(b2), id, 0.0f});
  };
  float lower[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
  float upper[3] = {kFloatMax, kFloatMax, kFloatMax};
  const float n_den = N.dot(n_tri);
  Vec3f P0 = hull_face_vertex(hull, run.back());
  for (const auto& ref : run) {
    const Vec3f P1 = hull_face_vertex(hull, ref);
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      if (!(((Vp[(k + 1) % 3] - Vp[k]).cross(P1 - Vp[k])).dot(mf) > 0.0f)) inside = false;
    }
    if (inside) {
      add(P1 - N * ((P1 - V[0]).dot(n_tri) / n_den), 6u + static_cast<std::uint32_t>(lane));
    }
    const Vec3f hs = (P1 - P0).cross(N);
    for (int k = 0; k < 3; ++k) {
      const Vec3f Ek = Vp[(k + 1) % 3] - Vp[k];
      const float den = Ek.dot(hs), num = (P1 - Vp[k]).dot(hs);
      if (den < 0.0f)
        lower[k] = maxnum(lower[k], num / den);
      else if (den > 0.0f)
        upper[k] = minnum(upper[k], num / den);
      else if (num < 0.0f) {
        lower[k] = kFloatMax;
        upper[k] = -kFloatMax;
      }
    }
    P0 = P1;
  }
  for (int k = 0; k < 3; ++k) {
    const float tmin = maxnum(lower[k], 0.0f), tmax = minnum(upper[k], 1.0f);
    if (!(tmin <= tmax)) continue;
    const Vec3f E = V[(k + 1) % 3] - V[k];
    add(V[k] + tmax * E, 2u * k);
    if (tmin > 0.0f && tmin < tmax) add(V[k] + tmin * E, 2u * k + 1u);
  }
  if (!cands.empty()) {
    ManifoldCandidateHelper{cands, out, {r.rotation_b, base}}.finish(
        -mf / nm, hull_face_vertex(hull, run.back()), frame, size, -m);
  }
  if (!out.valid[0]) fallback();
  if (height_field) {
    // No contact deeper than the hull reaches above its centre.
    const Vec3f top = to_vec3f(hull.support_vertex(to_array(n_tri)).second);
    const float lift = (top - c).dot(n_tri);
    for (int k = 0; k < 4; ++k) {
      if (out.written[k] && !std::isnan(lift)) out.depth[k] = minnum(out.depth[k], lift);
    }
  }
}

}  // namespace phys_collision
