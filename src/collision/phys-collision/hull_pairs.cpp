// Convex hulls against a plane, another hull and a cylinder. Each finds the
// touching direction (the deepest vertex for the plane, an overlap search
// otherwise), picks the hull face that faces the other shape, clips features
// against it and reduces the candidates to at most four contacts.

#include "collision/phys-collision/hull_faces.h"
#include "collision/phys-collision/narrow_kernels.h"

namespace phys_collision {

namespace {

const Vec3f kUp(0.0f, 1.0f, 0.0f);

// Candidate scratch of the calling thread; keeps its capacity between calls.
std::vector<HullCandidate>& candidate_scratch() {
  thread_local std::vector<HullCandidate> v = [] {
    std::vector<HullCandidate> x;
    x.reserve(64);
    return x;
  }();
  v.clear();
  return v;
}

Quatf normalized_or_identity(const Quatf& q) {
  const float len2 = q.squaredNorm(), inv = 1.0f / std::sqrt(len2);
  return len2 > 0.0f && std::isfinite(inv) ? Quatf(q.coeffs() * inv) : Quatf::Identity();
}

// Shifts every written slot's point by -normal * depth (from the other
// shape's face onto A).
void shift_onto_a(LaneContacts& out) {
  for (int s = 0; s < 4; ++s) {
    if (out.written[s]) out.point[s] -= out.normal * out.depth[s];
  }
}

}  // namespace

void hull_plane_lane(const HullPlaneRecord& r, const ShapeContainer* container, LaneContacts& out) {
  const ConvexHullWide& hull = lookup_hull(container, r.a.hull, "invalid shape id");
  const float m = r.margin;
  const Quatf& qa = r.rotation_a;
  const Quatf& qp = r.rotation_b;
  const Vec3f& t = r.translation;
  const Quatf qrel = normalized_or_identity(qp.conjugate() * qa);
  const Vec3f oP = rotate_inverse(qp, rotate(qa, hull_offset(hull)) - t);
  auto to_plane = [&](const Vec3f& v) { return Vec3f(rotate(qrel, v) + oP); };
  out.normal = rotate(qp, kUp);

  const Vec3f d = rotate_inverse(qa, rotate(qp, -kUp));
  const auto [vi, vs] = hull.support_vertex(to_arr(d));
  const Vec3f v_star = to_vec(vs);
  const Vec3f v_p = to_plane(v_star);
  if (!(v_p.y() <= m)) return;

  const float sigma = hull_size_scale(hull);
  const auto [face, nf] = hull.best_bounding_plane(to_arr(d), vs, sigma * 0.001f);
  const Vec3f nP = rotate(qrel, to_vec(nf));
  const float kappa = nP.y();
  if (std::abs(kappa) > 0.1f) {
    std::vector<HullCandidate>& cands = candidate_scratch();
    for (const auto& ref : hull.face(face)) {
      const Vec3f p = to_plane(hull_vertex(hull, ref));
      if (p.y() <= m) cands.push_back({p.x(), p.z(), static_cast<std::uint32_t>(cands.size()), 0});
    }
    if (!cands.empty()) {
      reduce_into_manifold(cands, nP / kappa, v_p, PlaneBasis{}, qp, t, sigma, -m, out);
      shift_onto_a(out);
    }
  }
  // A hull pressed into the plane always rests on at least its deepest
  // vertex, also when its best face stands almost upright on the plane.
  if (!out.written[0] && v_p.y() < m) {
    out.set(0, rotate(qp, v_p) + t, -v_p.y(), 0, true);
  }
}

void hull_hull_lane(const HullHullRecord& r, const ShapeContainer* container, LaneContacts& out) {
  const ConvexHullWide& A = lookup_hull(container, r.a.hull, "hull must exist");
  const ConvexHullWide& B = lookup_hull(container, r.b.hull, "hull must exist");
  const Mat3f Ra = rotation_matrix(r.rotation_a), Rb = rotation_matrix(r.rotation_b);
  const Mat3f M = Rb.transpose() * Ra;
  const Vec3f oA = hull_offset(A), oB = hull_offset(B);
  const Vec3f local_offset = Rb.transpose() * r.translation;
  const Vec3f T = M * oA - oB - local_offset;
  const Vec3f d0 =
      start_direction(M * to_vec(A.centroid) - local_offset - to_vec(B.centroid), 1e-8f);
  const float s = minnum(hull_size_scale(A), hull_size_scale(B));
  const float tol = 1e-5f * s, m = r.margin;
  const DepthSearchResult res =
      overlap_search(HullSupport{&B}, HullSupport{&A}, M, T, d0, m, tol, false);
  const float Z = res.depth;
  const Vec3f n = res.normal, pB = res.witness_a;
  out.normal = Rb * n;
  if (!(Z > -m)) return;

  const Vec3f base = r.translation + Rb * oB;  // B's hull frame origin, relative to A's origin
  // One contact at the search's witness when the faces cannot be clipped: an
  // overlapping pair must not go uncorrected.
  auto fallback = [&] { out.set(0, base + Rb * (pB - Z * n), Z, 0, true); };

  const Vec3f nA = M.transpose() * n;
  const Vec3f pA = M.transpose() * (pB - Z * n - T);
  const auto [fa, fA_arr] = A.best_bounding_plane(to_arr(-nA), to_arr(pA), tol);
  const auto [fb, fB_arr] = B.best_bounding_plane(to_arr(n), to_arr(pB), tol);
  const Vec3f fA = to_vec(fA_arr), fB = to_vec(fB_arr);
  if (!(std::abs(nA.dot(fA)) > 0.1f) || !(std::abs(n.dot(fB)) > 0.1f)) return fallback();

  const auto ref = A.face(fa);
  const auto inc = B.face(fb);
  if (ref.empty() || inc.empty()) kavel_utils::fatal("empty face");
  const std::size_t nRef = ref.size(), nInc = inc.size();
  const std::size_t L = std::max({nRef, nInc, 2 * std::min(nRef, nInc)});

  struct RefEdge {
    Vec3f point, side;
    float max_side = -kFloatMax;
  };
  thread_local std::vector<RefEdge> edges;
  edges.clear();
  Vec3f prev = M * hull_vertex(A, ref.back()) + T;
  for (const auto& v : ref) {
    const Vec3f p = M * hull_vertex(A, v) + T;
    edges.push_back({p, n.cross(p - prev)});
    prev = p;
  }
  // Basis of the incident plane.
  const float sg = fB.z() < 0.0f ? -1.0f : 1.0f;
  const float ba = -1.0f / (sg + fB.z());
  const float bb = fB.x() * fB.y() * ba;
  PlaneBasis basis;
  basis.e1 = Vec3f(1.0f + sg * ba * fB.x() * fB.x(), sg * bb, -sg * fB.x());
  basis.e2 = Vec3f(bb, sg + ba * fB.y() * fB.y(), -fB.y());
  basis.origin = hull_vertex(B, inc.back());
  std::vector<HullCandidate>& cands = candidate_scratch();
  auto add = [&](const Vec3f& X, std::uint32_t id) {
    const Vec3f q = X - basis.origin;
    cands.push_back({q.dot(basis.e1), q.dot(basis.e2), id, 0.0f});
  };
  const float ct = 0.02f * s;
  auto prev_ref = inc.back();
  for (const auto& cur : inc) {
    const Vec3f P0 = hull_vertex(B, prev_ref), P1 = hull_vertex(B, cur);
    const Vec3f dd = P1 - P0;
    float t_lo = -kFloatMax, t_hi = kFloatMax;
    for (RefEdge& e : edges) {
      const Vec3f q = e.point - P0;
      e.max_side = maxnum(e.max_side, dd.cross(n).dot(q));
      const float num = q.dot(e.side), den = dd.dot(e.side);
      if (den < 0.0f && num / den > t_lo) t_lo = num / den;
      if (den > 0.0f && num / den < t_hi) t_hi = num / den;
    }
    if (t_lo > 1.0f && t_lo - 1.0f < ct) t_lo = 1.0f;
    t_lo = maxnum(t_lo, 0.0f);
    if (t_hi < 0.0f && -t_hi < ct) t_hi = 0.0f;
    t_hi = minnum(t_hi, 1.0f);
    const std::uint32_t i0 = vertex_index(prev_ref), i1 = vertex_index(cur);
    const std::uint32_t id = ((i0 ^ i1) * 256u) + i1;
    if (t_lo <= t_hi && cands.size() < L) add(P0 + t_hi * dd, id);
    if (t_lo > 0.0f && t_lo < t_hi + ct && cands.size() < L) add(P0 + t_lo * dd, id);
    prev_ref = cur;
  }
  const float nfb = n.dot(fB);
  if (std::abs(nfb) > kFloatEps) {
    for (std::size_t k = 0; k < edges.size() && cands.size() < L; ++k) {
      if (!(edges[k].max_side <= 3e-6f)) continue;
      const Vec3f q = edges[k].point - basis.origin;
      const Vec3f X = q - (q.dot(fB) / nfb) * n;
      cands.push_back({X.dot(basis.e1), X.dot(basis.e2), static_cast<std::uint32_t>(k), 0.0f});
    }
  }
  const Vec3f fA2 = M * fA;
  const float den = n.dot(fA2);
  if (cands.empty() || std::abs(den) <= kFloatEps) return fallback();
  reduce_into_manifold(cands, fA2 / den, edges[0].point, basis, r.rotation_b, base, s, -m, out);
  shift_onto_a(out);
  if (!out.written[0]) fallback();
}

void cylinder_hull_lane(const CylinderHullRecord& r, const ShapeContainer* container,
                        LaneContacts& out) {
  const ConvexHullWide& hull = lookup_hull(container, r.b.hull, "hull must exist");
  const Mat3f Ra = rotation_matrix(r.rotation_a), Rb = rotation_matrix(r.rotation_b);
  const Mat3f M = Rb.transpose() * Ra;
  const Vec3f aB = M.col(1), ex = M.col(0), ez = M.col(2);
  const float h = r.a.half_height, rad = r.a.radius, m = r.margin;
  const Vec3f oB = hull_offset(hull);
  const Vec3f T = -(Rb.transpose() * r.translation) - oB;
  const Vec3f d0 = start_direction(T - to_vec(hull.centroid), 1e-8f);
  const float s = minnum(maxnum(h, rad), hull_size_scale(hull));
  const DepthSearchResult res =
      overlap_search(HullSupport{&hull}, CylinderSupport{h, rad}, M, T, d0, m, 1e-5f * s, false);
  const float Z = res.depth;
  const Vec3f n = res.normal, pB = res.witness_a;
  out.normal = Rb * n;
  if (Z < -m || std::isnan(Z)) return;

  const Vec3f pA = pB - Z * n;
  const float k = n.dot(aB);
  const Vec3f base = r.translation + Rb * oB;  // hull frame origin, relative to the cylinder
  const auto [face, f_arr] = hull.best_bounding_plane(to_arr(n), to_arr(pB), 0.001f * s);
  const Vec3f f = to_vec(f_arr);
  const float c = n.dot(f);
  if (!(std::abs(c) > 0.1f)) {
    out.set(0, base + Rb * pA, Z, 0, Z >= -m);
    return;
  }
  const auto run = hull.face(face);
  if (run.empty()) kavel_utils::fatal("empty face");
  const Vec3f V = hull_vertex(hull, run.back());
  auto depth_at = [&](const Vec3f& P) { return (V - P).dot(f) / c; };

  if (!(std::abs(k) > 0.70710677f)) {
    // Side lane: the side line through the witness, clipped by the face.
    const Vec3f S = pA - ((pA - T).dot(aB)) * aB;
    auto [t_lo, t_hi] = clip_segment_to_face(aB, S, h, n, hull, run);
    t_lo = clampf(t_lo, -h, h);
    t_hi = clampf(t_hi, -h, h);
    const Vec3f P0 = S + t_hi * aB, P1 = S + t_lo * aB;
    const float d0s = depth_at(P0), d1s = depth_at(P1);
    // Both ends respect the margin, like every other side contact.
    out.set(0, base + Rb * P0, d0s, 0, d0s >= -m);
    out.set(1, base + Rb * P1, d1s, 1, t_hi - t_lo > 0.001f * h && d1s >= -m);
    if (!out.valid[0] && !out.valid[1]) {
      out.written[1] = false;
      out.set(0, base + Rb * pA, Z, 0, true);
    }
    return;
  }

  // Cap lane: the face projected into the cap plane and clipped by the disc,
  // plus the rim points inside the face.
  const Vec3f C = k > 0.0f ? Vec3f(T - h * aB) : Vec3f(T + h * aB);
  const Vec3f wl = M.transpose() * (pA - C);
  const auto rim = cylinder_cap_rim_points(rad, k, wl.x(), wl.z());
  using Vec2f = Eigen::Vector2f;
  auto to_cap = [&](const Vec3f& Vj) {
    const Vec3f p = Vj - (((Vj - C).dot(aB)) / k) * n - C;
    return Vec2f(p.dot(ex), p.dot(ez));
  };
  std::size_t total_refs = hull.face_vertices.size();
  const std::size_t L = std::max<std::size_t>(4, 2 * total_refs);
  std::vector<HullCandidate>& cands = candidate_scratch();
  std::array<bool, 4> rim_out{};
  auto prev = run.back();
  Vec2f q0 = to_cap(hull_vertex(hull, prev));
  for (const auto& cur : run) {
    const Vec2f q1 = to_cap(hull_vertex(hull, cur));
    const Vec2f d = q1 - q0;
    for (int i = 0; i < 4; ++i) {
      float side = (rim[i].x() - q0.x()) * d.y() - (rim[i].y() - q0.y()) * d.x();
      if (k > 0.0f) side = -side;
      if (side > 0.0f) rim_out[i] = true;
    }
    const float beta = d.dot(q0), gamma = d.dot(d);
    const float disc = beta * beta - (q0.dot(q0) - rad * rad) * gamma;
    if (disc >= 0.0f) {
      float t_lo, t_hi;
      if (std::abs(gamma) < 1e-12f) {
        t_lo = t_hi = -beta / gamma;
      } else {
        t_lo = (-beta - std::sqrt(disc)) / gamma;
        t_hi = (-beta + std::sqrt(disc)) / gamma;
      }
      t_hi = minnum(t_hi, 1.0f);
      t_lo = maxnum(t_lo, 0.0f);
      const std::uint32_t i0 = vertex_index(prev), i1 = vertex_index(cur);
      const std::uint32_t base_id = (i0 ^ i1) * 256u;
      if (t_lo <= t_hi && cands.size() < L) {
        const Vec2f p = q0 + t_hi * d;
        cands.push_back({p.x(), p.y(), base_id + i1, 0.0f});
      }
      if (t_lo > 0.0f && t_hi > t_lo && cands.size() < L) {
        const Vec2f p = q0 + t_lo * d;
        cands.push_back({p.x(), p.y(), base_id + i0, 0.0f});
      }
    }
    q0 = q1;
    prev = cur;
  }
  for (int i = 0; i < 4 && cands.size() < L; ++i) {
    if (!rim_out[i]) cands.push_back({rim[i].x(), rim[i].y(), static_cast<std::uint32_t>(i), 0.0f});
  }
  if (!cands.empty()) {
    PlaneBasis basis{C, ex.normalized(), ez.normalized()};
    reduce_into_manifold(cands, -f / c, V, basis, r.rotation_b, base, s, -m, out);
  }
  // A triangle of a cooked face may miss the cap disc altogether; the pair
  // still gets its witness contact rather than none.
  if (!out.written[0]) out.set(0, base + Rb * pA, Z, 0, true);
}

}  // namespace phys_collision
