// Convex-hull testers for a sphere, a capsule and a cuboid against a hull.
//
// All three first run the support-mapping depth search with the hull as the
// search's shape A, in hull space (the frame of the stored vertices: a point
// x of the hull's local frame is x - origin offset there). The search gives
// the depth, the normal n (from the hull towards the primitive) and a witness
// point w on the hull. The sphere emits that single contact; the capsule
// clips its axis against the hull face that best matches n (two contacts);
// the cuboid clips its face facing the hull against that hull face (up to
// four). A hull face nearly perpendicular to n, or a face that yields no
// contact for a pair the search found within the margin, gives the single
// contact of the search instead, so an overlapping pair always gets one.

#include "collision/phys-collision/contact_selection.h"
#include "collision/phys-collision/depth_search.h"
#include "collision/phys-collision/hull_candidates.h"
#include "collision/phys-collision/kernels.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {

using kavel_utils::fatal;
using phys_geom::ConvexHullWide;

namespace {

// What every hull tester derives for one lane before its search.
struct HullLane {
  const ConvexHullWide* hull = nullptr;
  Vec3f offset = Vec3f::Zero();  // the hull's origin offset (zero when none)
  Mat3f Ra, Rb;
  Mat3f R;  // the primitive's rotation in hull space: Rb^T Ra
  Vec3f p;  // the primitive's centre in hull space
  Vec3f seed;
  float hull_size = 0.0f;
};

HullLane hull_lane(const ShapeContainer& container, ShapeHandle id, const Quatf& qa,
                   const Quatf& qb, const Vec3f& t) {
  HullLane l;
  l.hull = container.find_hull(phys_geom::ShapeId{id});
  if (l.hull == nullptr) fatal("invalid shape id");
  if (l.hull->origin_offset) l.offset = to_vec3f(*l.hull->origin_offset);
  const Vec3f c = to_vec3f(l.hull->centroid);
  l.Ra = rotation_matrix(qa);
  l.Rb = rotation_matrix(qb);
  l.R = l.Rb.transpose() * l.Ra;
  l.p = -(l.Rb.transpose() * t) - l.offset;
  const Vec3f d = l.p - c;
  const float len = d.norm();
  l.seed = len > 1e-8f ? Vec3f(d / len) : Vec3f(0.0f, 1.0f, 0.0f);
  const Vec3f g = to_vec3f(l.hull->vertex(0));
  l.hull_size =
      (std::abs(g.x() - c.x()) + std::abs(g.y() - c.y()) + std::abs(g.z() - c.z())) * 0.33333334f;
  return l;
}

DepthSearchSettings plain_settings(float margin, float convergence) {
  DepthSearchSettings s;
  s.min_depth = -margin;
  s.convergence = convergence;
  s.max_iterations = 25;
  s.push = true;
  return s;
}

// The single contact of the search: the witness moved onto the primitive.
void witness_contact(LaneContacts& out, const HullLane& l, const DepthSearchResult& r,
                     const Vec3f& t, float margin) {
  const Vec3f N = l.Rb * r.normal;
  out.normal = N;
  out.set(0, t + l.Rb * (r.witness_a + l.offset) - N * r.depth, r.depth, 0, r.depth >= -margin);
  for (int s = 1; s < 4; ++s) out.set(s, Vec3f::Zero(), 0.0f, 0, false);
}

bool any_valid(const LaneContacts& c) {
  for (int s = 0; s < 4; ++s) {
    if (c.written[s] && c.valid[s]) return true;
  }
  return false;
}

// Orthonormal tangents of a unit normal m (branchless basis of Duff et al.).
void plane_basis(const Vec3f& m, Vec3f& b1, Vec3f& b2) {
  const float sigma = std::signbit(m.z()) ? -1.0f : 1.0f;
  const float alpha = -1.0f / (sigma + m.z());
  const float beta = m.x() * m.y() * alpha;
  b1 = Vec3f(1.0f + sigma * m.x() * m.x() * alpha, sigma * beta, -sigma * m.x());
  b2 = Vec3f(beta, sigma + m.y() * m.y() * alpha, -m.y());
}

}  // namespace

void sphere_convex_hull_lane(const SphereHullRecord& r, const ShapeContainer* container,
                             LaneContacts& out) {
  if (container == nullptr) fatal("ShapeContainer is required for ConvexHullWide");
  const HullLane l =
      hull_lane(*container, r.b.hull, Quatf::Identity(), r.rotation_b, r.translation);
  const float S = minnum(r.a.radius, l.hull_size);
  const DepthSearchResult res =
      depth_search(HullSupport{l.hull}, SphereSupport{r.a.radius}, Mat3f::Identity(), l.p, l.seed,
                   plain_settings(r.margin, 1e-5f * S));
  witness_contact(out, l, res, r.translation, r.margin);
}

void capsule_convex_hull_lane(const CapsuleHullRecord& r, const ShapeContainer* container,
                              LaneContacts& out) {
  if (container == nullptr) fatal("container must be Some");
  const HullLane l = hull_lane(*container, r.b.hull, r.rotation_a, r.rotation_b, r.translation);
  const float h = r.a.half_height, radius = r.a.radius;
  const float S = minnum(radius, l.hull_size);
  const DepthSearchResult res = depth_search(HullSupport{l.hull}, CapsuleSupport{h, radius}, l.R,
                                             l.p, l.seed, plain_settings(r.margin, 1e-5f * S));
  if (res.depth < -r.margin) return;  // done: nothing valid

  const Vec3f& n = res.normal;
  const auto [face, m_arr] =
      l.hull->best_bounding_plane(to_array(n), to_array(res.witness_a), 1e-3f * S);
  const Vec3f m = to_vec3f(m_arr);
  if (!(std::abs(m.dot(n)) > 0.1f)) {
    witness_contact(out, l, res, r.translation, r.margin);
    return;
  }
  const Vec3f a = l.R.col(1);
  const SegmentClip clip = clip_segment_by_face(a, l.p, h, n, *l.hull, l.hull->face(face));
  const float tau[2] = {clampf(clip.lower(), -h, h), clampf(clip.upper(), -h, h)};
  const Vec3f N = l.Rb * n;
  const Vec3f axis = l.Rb * a;
  out.normal = N;
  for (int k = 0; k < 2; ++k) {
    const Vec3f P = l.p + tau[k] * a;
    const float depth = radius + (res.witness_a - P).dot(m) / n.dot(m);
    bool valid = depth >= -r.margin;
    if (k == 1) valid = valid && tau[1] - tau[0] > 0.001f * h;
    out.set(k, tau[k] * axis - radius * N, depth, static_cast<std::uint32_t>(k), valid);
  }
  if (!any_valid(out)) witness_contact(out, l, res, r.translation, r.margin);
}

void cuboid_convex_hull_tester(const PairGroupInputs<CuboidHullRecord>& in,
                               ContactManifoldWide& out) {
  if (in.lane_count > 0 && in.container == nullptr) fatal("container must be Some");
  struct Lane {
    HullLane l;
    DepthSearchResult res;
    float S = 0.0f;
    bool done = true;
    bool accepted = false;
    std::uint32_t face = 0;
    Vec3f m = Vec3f::Zero();
  };
  std::array<Lane, 4> lanes;
  bool all_done = true;
  for (int i = 0; i < in.lane_count; ++i) {
    const CuboidHullRecord& r = in.lanes[i];
    Lane& L = lanes[i];
    L.l = hull_lane(*in.container, r.b.hull, r.rotation_a, r.rotation_b, r.translation);
    L.S = minnum(r.a.half_extents.maxCoeff(), L.l.hull_size);
    DepthSearchSettings s = plain_settings(r.margin, 1e-8f * L.S);
    s.stagnation_check = true;
    s.stagnation_floor = 1e-4f * L.S - r.margin;
    s.stagnation_limit = 4;
    L.res = depth_search(HullSupport{L.l.hull}, CuboidSupport{r.a.half_extents}, L.l.R, L.l.p,
                         L.l.seed, s);
    L.done = L.res.depth < -r.margin;
    all_done = all_done && L.done;
  }
  if (all_done) return;

  // Face search; the largest accepted face fixes the group's candidate limit.
  std::size_t limit = 8;
  for (int i = 0; i < in.lane_count; ++i) {
    Lane& L = lanes[i];
    if (L.done) continue;
    const auto [face, m] = L.l.hull->best_bounding_plane(to_array(L.res.normal),
                                                         to_array(L.res.witness_a), 1e-5f * L.S);
    L.face = face;
    L.m = to_vec3f(m);
    L.accepted = std::abs(L.m.dot(L.res.normal)) > 0.1f;
    if (L.accepted) limit = std::max(limit, L.l.hull->face(face).size());
  }

  ManifoldCandidates candidates;
  for (int i = 0; i < in.lane_count; ++i) {
    const CuboidHullRecord& r = in.lanes[i];
    Lane& L = lanes[i];
    if (L.done) continue;
    LaneContacts lc;
    const Vec3f& n = L.res.normal;
    const Vec3f N = L.l.Rb * n;
    if (!L.accepted) {
      witness_contact(lc, L.l, L.res, r.translation, r.margin);
    } else {
      // The cuboid face facing the hull, its tangents and corners.
      const int k = dominant_axis(L.l.R, n);
      FaceFrame ff = select_face(kCuboidHullFaceAxes, L.l.R, r.a.half_extents, k);
      Vec3f f = L.l.R.col(k);
      if (n.dot(f) > 0.0f) {
        f = -f;
        ff.tangent1 = -ff.tangent1;
      }
      const Vec3f& u = ff.tangent1;
      const Vec3f& v = ff.tangent2;
      const Vec3f q = L.l.p + ff.normal_extent * f;
      const Vec3f corner[4] = {
          q - ff.extent1 * u - ff.extent2 * v, q + ff.extent1 * u - ff.extent2 * v,
          q + ff.extent1 * u + ff.extent2 * v, q - ff.extent1 * u + ff.extent2 * v};
      const Vec3f side[4] = {n.cross(u), n.cross(v), n.cross(-u), n.cross(-v)};

      const auto refs = L.l.hull->face(L.face);
      PlaneFrame frame;
      frame.origin = hull_face_vertex(*L.l.hull, refs.back());
      plane_basis(L.m, frame.tangent_1, frame.tangent_2);
      candidates.clear();
      auto add = [&](const Vec3f& P, std::uint32_t id) {
        if (candidates.size() >= limit) return;
        const Vec3f d = P - frame.origin;
        candidates.push_back({d.dot(frame.tangent_1), d.dot(frame.tangent_2), id, 0.0f});
      };

      // Hull face edges clipped by the side planes of the cuboid face.
      auto vertex_number = [](phys_geom::FaceVertexRef ref) {
        return static_cast<std::uint32_t>(ref.block) * 4u + ref.lane;
      };
      phys_geom::FaceVertexRef prev_ref = refs.back();
      for (const phys_geom::FaceVertexRef& ref : refs) {
        const Vec3f P0 = hull_face_vertex(*L.l.hull, prev_ref);
        const Vec3f P1 = hull_face_vertex(*L.l.hull, ref);
        const std::uint32_t j0 = vertex_number(prev_ref), j1 = vertex_number(ref);
        prev_ref = ref;
        const Vec3f e = P1 - P0;
        float lower = -kFloatMax, upper = kFloatMax;
        bool rejected = false;
        for (int j = 0; j < 4; ++j) {
          const float den = side[j].dot(e);
          const float num = side[j].dot(corner[j] - P0);
          if (den < 0.0f)
            lower = maxnum(lower, num / den);
          else if (den > 0.0f)
            upper = minnum(upper, num / den);
          else if (num < 0.0f)
            rejected = true;
        }
        if (rejected) continue;
        const float tmin = maxnum(lower, 0.0f), tmax = minnum(upper, 1.0f);
        const std::uint32_t edge = (j0 ^ j1) << 8;
        if (tmax >= tmin) {
          add(P0 + tmax * e, j1 + edge);
          if (tmin > 0.0f && tmin < tmax) add(P0 + tmin * e, j0 + edge);
        }
      }
      // Cuboid corners inside the hull face, projected onto its plane along n.
      const float mn = clampf(L.m.dot(n), -1.0f, 1.0f);
      for (std::uint32_t c = 0; c < 4; ++c) {
        float worst = -kFloatMax;
        Vec3f P0 = hull_face_vertex(*L.l.hull, refs.back());
        for (const phys_geom::FaceVertexRef& ref : refs) {
          const Vec3f P1 = hull_face_vertex(*L.l.hull, ref);
          worst = maxnum(worst, (corner[c] - P0).dot((P1 - P0).cross(n)));
          P0 = P1;
        }
        if (worst <= 0.0f) add(corner[c] - n * ((corner[c] - frame.origin).dot(L.m) / mn), c);
      }
      if (candidates.empty()) add(L.res.witness_a, 0);

      ManifoldCandidateHelper helper{candidates, lc, {r.rotation_b, r.translation}};
      helper.finish(f / n.dot(f), q, frame, L.S, -r.margin);
      lc.normal = N;
      const Vec3f shift = L.l.Rb * L.l.offset;
      for (int s = 0; s < 4; ++s) {
        if (lc.written[s]) lc.point[s] += shift - N * lc.depth[s];
      }
      if (!any_valid(lc)) witness_contact(lc, L.l, L.res, r.translation, r.margin);
    }
    for (int s = 0; s < 4; ++s) {
      if (lc.written[s])
        out.set_contact(s, i, lc.point[s], lc.depth[s], lc.feature_id[s], lc.valid[s]);
    }
    out.set_normal(i, lc.normal);
  }
}

}  // namespace phys_collision
