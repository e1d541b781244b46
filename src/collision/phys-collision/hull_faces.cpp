#include "collision/phys-collision/hull_faces.h"

#include "collision/phys-geom/shape_container.h"
#include "kavel-utils/fatal.h"

namespace phys_collision {

const ConvexHullWide& lookup_hull(const ShapeContainer* container, std::uint64_t id,
                                  const char* message) {
  if (container == nullptr) kavel_utils::fatal("ShapeContainer is required for ConvexHullWide");
  const ConvexHullWide* h = container->find_hull(phys_geom::ShapeId{id});
  if (h == nullptr) kavel_utils::fatal("{}", message);
  return *h;
}

float hull_size_scale(const ConvexHullWide& h) {
  const Vec3f v = to_vec(h.vertex(0));
  const Vec3f c = to_vec(h.centroid);
  return (std::abs(v.x() - c.x()) + std::abs(v.y() - c.y()) + std::abs(v.z() - c.z())) *
         0.33333334f;
}

void reduce_into_manifold(std::vector<HullCandidate>& cands, const Vec3f& w, const Vec3f& r0,
                          const PlaneBasis& basis, const Quatf& pose_q, const Vec3f& pose_t,
                          float a, float bound, LaneContacts& out) {
  if (cands.empty()) kavel_utils::fatal("assertion failed: !self.candidates.is_empty()");
  std::size_t kept = 0;
  for (const HullCandidate& c0 : cands) {
    HullCandidate c = c0;
    c.depth = w.dot(basis.at(c.u, c.v) - r0);
    if (c.depth <= bound || std::isnan(c.depth)) continue;
    cands[kept++] = c;
  }
  cands.resize(kept);
  auto write = [&](int slot, const HullCandidate& c) {
    out.set(slot, pose_t + rotate(pose_q, basis.at(c.u, c.v)), c.depth, c.id, true);
  };
  if (cands.size() <= 4) {
    for (std::size_t k = 0; k < cands.size(); ++k) write(static_cast<int>(k), cands[k]);
    return;
  }
  auto take = [&](std::size_t i) {
    const HullCandidate c = cands[i];
    cands[i] = cands.back();
    cands.pop_back();
    return c;
  };
  // Anchor: the deepest, with an in-plane bias; later wins ties.
  std::size_t best = 0;
  float best_score = -kFloatMax;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const HullCandidate& c = cands[i];
    const float score =
        c.depth > 0.0f ? c.depth + std::abs(0.006f * a * c.u + 0.0051f * a * c.v) : c.depth;
    if (score >= best_score) {
      best_score = score;
      best = i;
    }
  }
  const HullCandidate p0 = take(best);
  write(0, p0);
  // Far: the largest squared distance from the anchor; later wins ties.
  float H = -1.0f;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const float du = cands[i].u - p0.u, dv = cands[i].v - p0.v;
    const float d2 = du * du + dv * dv;
    if (d2 >= H) {
      H = d2;
      best = i;
    }
  }
  if (!(H >= 1e-6f * a * a)) return;
  const HullCandidate p1 = take(best);
  write(1, p1);
  // Sides: smallest and largest signed area; earlier wins ties.
  float wmin = 0.0f, wmax = 0.0f;
  std::size_t imin = 0, imax = 0;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const HullCandidate& c = cands[i];
    float W = (c.u - p0.u) * (p1.v - p0.v) - (c.v - p0.v) * (p1.u - p0.u);
    if (c.depth < 0.0f) W *= 0.25f;
    if (W < wmin) {
      wmin = W;
      imin = i;
    }
    if (W > wmax) {
      wmax = W;
      imax = i;
    }
  }
  const float t = 1e-6f * H * H;
  if (wmin * wmin > t) write(2, cands[imin]);
  if (wmax * wmax > t) write(3, cands[imax]);
}

std::pair<float, float> clip_segment_to_face(const Vec3f& a, const Vec3f& S, float h,
                                             const Vec3f& n, const ConvexHullWide& hull,
                                             std::span<const phys_geom::FaceVertexRef> face) {
  if (face.empty()) kavel_utils::fatal("index out of bounds: the len is 0 but the index is 0");
  float lo_num = kFloatMax, lo_den = -1.0f, hi_num = kFloatMax, hi_den = 1.0f;
  Vec3f p0 = hull_vertex(hull, face.back());
  for (const auto& ref : face) {
    const Vec3f p1 = hull_vertex(hull, ref);
    const Vec3f e = p1 - p0;
    const Vec3f k = e.cross(n);
    const float N = k.dot(a), E = e.dot(e);
    float O = k.dot(p0 - S);
    p0 = p1;
    if (!(N * N > 1e-5f * E)) continue;
    if (N * N < 3e-4f * E) {
      const float beta = clampf((N * N / E - 1e-5f) * 3448.2756f, 0.0f, 1.0f);
      O = beta * O + (1.0f - beta) * h * std::abs(N);
    }
    if (N < 0.0f) {
      if (lo_num * N < lo_den * O) {
        lo_num = O;
        lo_den = N;
      }
    } else if (hi_num * N > hi_den * O) {
      hi_num = O;
      hi_den = N;
    }
  }
  return {lo_num / lo_den, hi_num / hi_den};
}

}  // namespace phys_collision
