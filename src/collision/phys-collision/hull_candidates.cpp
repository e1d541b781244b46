// Candidate reduction of the hull testers and segment-face clipping.

#include "collision/phys-collision/hull_candidates.h"

#include "kavel-utils/fatal.h"

namespace phys_collision {

using kavel_utils::fatal;

void write_contact(LaneContacts& out, const ManifoldCandidate& c, int slot, const PlaneFrame& frame,
                   const CandidatePose& pose) {
  kavel_utils::check_index(static_cast<std::size_t>(slot), 4, "contact slot");
  const Vec3f p = rotation_matrix(pose.rotation) * frame.at(c.x, c.y) + pose.translation;
  out.set(slot, p, c.depth, c.feature_id, true);
}

void write_contact(ContactManifoldWide& out, const ManifoldCandidate& c, int lane, int slot,
                   const PlaneFrame& frame, const CandidatePose& pose) {
  kavel_utils::check_index(static_cast<std::size_t>(slot), 4, "contact slot");
  kavel_utils::check_index(static_cast<std::size_t>(lane), 4, "contact lane");
  const Vec3f p = rotation_matrix(pose.rotation) * frame.at(c.x, c.y) + pose.translation;
  out.set_contact(slot, lane, p, c.depth, c.feature_id, true);
}

int ManifoldCandidateHelper::finish(const Vec3f& normal, const Vec3f& reference,
                                    const PlaneFrame& frame, float scale, float min_depth) {
  if (candidates.empty()) fatal("assertion failed: !self.candidates.is_empty()");
  ManifoldCandidate* c = candidates.data();

  // Depths, then drop the shallow ones in place (order kept). A NaN depth
  // is dropped too: it would otherwise reach the solver or the anchor score.
  std::size_t n = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    ManifoldCandidate k = c[i];
    k.depth = (frame.at(k.x, k.y) - reference).dot(normal);
    if (k.depth > min_depth) c[n++] = k;
  }
  if (n <= 4) {
    for (std::size_t i = 0; i < n; ++i)
      write_contact(output, c[i], static_cast<int>(i), frame, pose);
    return static_cast<int>(n);
  }
  auto remove = [&](std::size_t i) { c[i] = c[--n]; };

  // Anchor: the deepest, biased towards points far along (0.006, 0.0051) of
  // the plane frame; the last of equal scores wins. A NaN score (a NaN scale
  // or coordinate) is skipped.
  std::size_t anchor = n;
  float best = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float d = c[i].depth;
    const float score =
        d + (d > 0.0f ? std::abs(0.006f * scale * c[i].x + 0.0051f * scale * c[i].y) : 0.0f);
    if (std::isnan(score)) continue;
    if (anchor == n || score >= best) {
      best = score;
      anchor = i;
    }
  }
  if (anchor == n) return 0;
  const ManifoldCandidate a0 = c[anchor];
  write_contact(output, a0, 0, frame, pose);
  remove(anchor);

  // Far: the largest squared distance from the anchor; the last of equals.
  std::size_t far = n;
  float far_d2 = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float dx = c[i].x - a0.x, dy = c[i].y - a0.y;
    const float d2 = dx * dx + dy * dy;
    if (far == n || d2 >= far_d2) {
      far_d2 = d2;
      far = i;
    }
  }
  if (far == n || !(far_d2 >= 1e-6f * scale * scale)) return 1;
  const ManifoldCandidate a1 = c[far];
  write_contact(output, a1, 1, frame, pose);
  remove(far);

  // Sides of the anchor-far line; the earlier of equal values wins.
  std::size_t lo = n, hi = n;
  float w_lo = 0.0f, w_hi = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    float w = (c[i].x - a0.x) * (a1.y - a0.y) - (c[i].y - a0.y) * (a1.x - a0.x);
    if (c[i].depth < 0.0f) w *= 0.25f;
    if (w < w_lo) {
      w_lo = w;
      lo = i;
    }
    if (w > w_hi) {
      w_hi = w;
      hi = i;
    }
  }
  const float t = 1e-6f * far_d2 * far_d2;
  int written = 2;
  if (lo != n && t < w_lo * w_lo) {
    write_contact(output, c[lo], 2, frame, pose);
    ++written;
  }
  if (hi != n && t < w_hi * w_hi) {
    write_contact(output, c[hi], 3, frame, pose);
    ++written;
  }
  return written;
}

Vec3f hull_face_vertex(const phys_geom::ConvexHullWide& hull, phys_geom::FaceVertexRef r) {
  kavel_utils::check_index(r.lane, 4, "hull vertex lane");
  return to_vec3f(hull.vertex(static_cast<std::uint32_t>(r.block) * 4u + r.lane));
}

SegmentClip clip_segment_by_face(const Vec3f& a, const Vec3f& p, float h, const Vec3f& n,
                                 const phys_geom::ConvexHullWide& hull,
                                 std::span<const phys_geom::FaceVertexRef> face) {
  if (face.empty()) fatal("index out of bounds: the len is 0 but the index is 0 (hull face)");
  SegmentClip clip;
  Vec3f prev = hull_face_vertex(hull, face.back());
  for (const phys_geom::FaceVertexRef& ref : face) {
    const Vec3f cur = hull_face_vertex(hull, ref);
    const Vec3f e = cur - prev;
    const Vec3f side = e.cross(n);  // out of the face for counter-clockwise faces
    const float N = a.dot(side);
    const float E = e.squaredNorm();
    float O = (prev - p).dot(side);
    prev = cur;
    if (N * N <= 1e-5f * E) continue;  // the segment runs along this side plane
    if (N * N < 3e-4f * E) {
      const float w = clampf((N * N / E - 1e-5f) * 3448.2756f, 0.0f, 1.0f);
      O = O * w + (1.0f - w) * h * std::abs(N);
    }
    if (N < 0.0f) {
      if (clip.lower_den * O > clip.lower_num * N) {
        clip.lower_num = O;
        clip.lower_den = N;
      }
    } else if (clip.upper_num * N > clip.upper_den * O) {
      clip.upper_num = O;
      clip.upper_den = N;
    }
  }
  return clip;
}

}  // namespace phys_collision
