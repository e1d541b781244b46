// A cuboid against one triangle: a separating-axis search in the cuboid's
// frame, the cuboid face that faces the triangle as the reference, its
// corners projected into the triangle and the triangle's edges clipped
// against it (up to six candidates), then the selection of four.

#include "collision/phys-collision/contact_selection.h"
#include "collision/phys-collision/triangle_kernels.h"

namespace phys_collision {

namespace {

struct Axis {
  float overlap = kFloatMax;
  Vec3f axis = Vec3f(0.0f, 1.0f, 0.0f);
};

struct Frame {
  Vec3f p[3];
  Vec3f e[3];  // e01, e12, e20
  Vec3f n, c, u, w;
};

float overlap_along(const Frame& f, const Vec3f& h, const Vec3f& a) {
  const float d0 = a.dot(f.p[0]), d1 = a.dot(f.p[1]), d2 = a.dot(f.p[2]);
  const float lo = minnum(minnum(d0, d1), d2), hi = maxnum(maxnum(d0, d1), d2);
  const float r = h.x() * std::abs(a.x()) + h.y() * std::abs(a.y()) + h.z() * std::abs(a.z());
  return minnum(r - lo, hi + r);
}

void consider(Axis& best, float overlap, const Vec3f& axis) {
  if (overlap < best.overlap) best = {overlap, axis};
}

// The nine edge-cross axes and the three face axes, oriented from the
// triangle towards the cuboid's centre.
Axis edge_and_face_axes(const Frame& f, const Vec3f& h) {
  Axis best;
  for (const Vec3f& d : f.e) {
    const Vec3f gs[3] = {Vec3f(0.0f, d.z(), -d.y()), Vec3f(d.z(), 0.0f, -d.x()),
                         Vec3f(d.y(), -d.x(), 0.0f)};
    for (const Vec3f& g : gs) {
      const float len = g.norm();
      if (len < 1e-7f) {
        consider(best, kFloatMax, Vec3f(0.0f, 1.0f, 0.0f));
        continue;
      }
      const Vec3f axis = g.dot(f.c) < 0.0f ? Vec3f(g / len) : Vec3f(-g / len);
      consider(best, overlap_along(f, h, axis), axis);
    }
  }
  for (int i = 0; i < 3; ++i) {
    const Vec3f axis = f.c[i] < 0.0f ? Vec3f(Vec3f::Unit(i)) : Vec3f(-Vec3f::Unit(i));
    consider(best, overlap_along(f, h, axis), axis);
  }
  return best;
}

struct ReferenceFace {
  Vec3f centre, normal, t1, t2;
  Vec3f corners[4];  // (-,-), (-,+), (+,-), (+,+)
  std::uint32_t ids[4];
};

ReferenceFace reference_face(const Vec3f& h, const Vec3f& n) {
  const float ax = std::abs(n.x()), ay = std::abs(n.y()), az = std::abs(n.z());
  const int dom = ax > ay && ax > az ? 0 : (ay > az ? 1 : 2);  // ties to the later axis
  ReferenceFace f;
  f.normal = n[dom] < 0.0f ? Vec3f(Vec3f::Unit(dom)) : Vec3f(-Vec3f::Unit(dom));
  f.centre = h[dom] * f.normal;
  static constexpr int kTangents[3][2] = {{2, 1}, {0, 2}, {0, 1}};
  const int i1 = kTangents[dom][0], i2 = kTangents[dom][1];
  f.t1 = Vec3f::Unit(i1);
  f.t2 = Vec3f::Unit(i2);
  std::uint32_t base = 0, step1 = 2, step2 = 1;
  if (dom == 1) {
    base = n.y() < 0.0f ? 1 : 0;
    step1 = 0;
    step2 = 2;
  } else if (dom == 2) {
    base = n.z() < 0.0f ? 2 : 0;
    step1 = 0;
    step2 = 1;
  }
  int k = 0;
  for (float s1 : {-1.0f, 1.0f}) {
    for (float s2 : {-1.0f, 1.0f}) {
      f.corners[k] = f.centre + s1 * h[i1] * f.t1 + s2 * h[i2] * f.t2;
      f.ids[k] = base + (s1 > 0.0f ? step1 : 0u) + (s2 > 0.0f ? step2 : 0u);
      ++k;
    }
  }
  return f;
}

}  // namespace

void cuboid_triangle(const CuboidTriangleRecord& r, bool height_field, LaneContacts& out) {
  const Mat3f Ra = rotation_matrix(r.rotation_a), Rb = rotation_matrix(r.rotation_b);
  const Vec3f& h = r.a.half_extents;
  const float m = r.margin;
  Frame f;
  const Vec3f verts[3] = {r.b.a, r.b.b, r.b.c};
  for (int k = 0; k < 3; ++k) f.p[k] = Ra.transpose() * (Rb * verts[k] + r.translation);
  f.e[0] = f.p[1] - f.p[0];
  f.e[1] = f.p[2] - f.p[1];
  f.e[2] = f.p[0] - f.p[2];
  f.n = f.e[0].cross(f.e[2]).normalized();
  f.c = (f.p[0] + f.p[1] + f.p[2]) * 0.33333334f;
  f.u = f.e[0].normalized();
  f.w = f.u.cross(f.n);
  for (int s = 0; s < 4; ++s) out.set(s, Vec3f::Zero(), 0.0f, 0, false);

  const float r_t =
      h.x() * std::abs(f.n.x()) + h.y() * std::abs(f.n.y()) + h.z() * std::abs(f.n.z());
  Axis best;
  if (!height_field) {
    best = edge_and_face_axes(f, h);
    const float o = f.n.dot(f.c);
    consider(best, r_t - std::abs(o), o > 0.0f ? Vec3f(-f.n) : f.n);
    if (!(best.axis.dot(f.n) >= -0.01f && -m <= best.overlap)) return;
  } else {
    const float o = f.n.dot(f.c);
    const bool inside = f.p[0].cross(f.e[0]).dot(f.n) <= 1e-6f &&
                        f.p[1].cross(f.e[1]).dot(f.n) <= 1e-6f &&
                        f.p[2].cross(f.e[2]).dot(f.n) <= 1e-6f;
    const bool low = o >= -0.01f;
    if (low && !inside) return;  // under the surface of a neighbouring cell
    if (low) {
      // The centre sank under the triangle: one contact along its normal.
      out.normal = normalize_or_up(Ra * f.n);
      out.set(0, -2.0f * r_t * out.normal, r_t, kSunkFeatureId, true);
      return;
    }
    best = edge_and_face_axes(f, h);
    consider(best, r_t - std::abs(o), f.n);
    if (!(o + r_t > 0.0f && -m <= best.overlap)) return;
  }
  const Vec3f n = best.axis;

  const ReferenceFace face = reference_face(h, n);
  ContactCandidates<6> cands;
  const float nn = n.dot(f.n);
  const float inv = std::abs(nn) > 1e-10f ? 1.0f / nn : kFloatMax;
  auto coords = [&](const Vec3f& q, std::int32_t id) {
    ContactCandidate c;
    c.x = (q - f.c).dot(f.u);
    c.y = (q - f.c).dot(f.w);
    c.feature_id = id;
    return c;
  };
  const Vec3f in01 = f.e[0].cross(f.n), in12 = f.e[1].cross(f.n), in20 = f.e[2].cross(f.n);
  for (int k = 0; k < 4; ++k) {
    const Vec3f& q = face.corners[k];
    const float lambda = (q - f.p[0]).dot(f.n) * inv;
    const Vec3f qp = q - lambda * n;
    if ((qp - f.p[0]).dot(in01) >= 0.0f && (qp - f.p[1]).dot(in12) >= 0.0f &&
        (qp - f.p[0]).dot(in20) >= 0.0f) {
      cands.push(coords(qp, static_cast<std::int32_t>(face.ids[k])));
    }
  }
  // Triangle edges clipped against the face's side planes.
  const Vec3f m1 = face.t2.cross(n), m2 = face.t1.cross(n);
  for (int k = 0; k < 3; ++k) {
    const Vec3f& start = f.p[k];
    const Vec3f& edge = f.e[k];
    float lower = -kFloatMax, upper = kFloatMax;
    for (const Vec3f& mm : {m1, m2}) {
      const float den = edge.dot(mm);
      const float s0 = (face.corners[0] - start).dot(mm), s3 = (face.corners[3] - start).dot(mm);
      if (std::abs(den) <= 1e-15f) {
        if (!(s0 * s3 <= 0.0f)) {  // parallel and outside the slab
          lower = kFloatMax;
          upper = -kFloatMax;
        }
        continue;
      }
      const float ta = s0 / den, tb = s3 / den;
      lower = maxnum(lower, minnum(ta, tb));
      upper = minnum(upper, maxnum(ta, tb));
    }
    upper = minnum(1.0f, upper);
    const auto id = static_cast<std::int32_t>(4 + k);
    if (lower > 0.0f && lower < 1.0f && upper - lower >= 1e-5f && cands.count < 6) {
      cands.push(coords(start + lower * edge, id));
    }
    if (lower <= upper && upper >= 0.0f && upper <= 1.0f && cands.count < 6) {
      cands.push(coords(start + upper * edge, id));
    }
  }
  const float q = 1.0f / n.dot(face.normal);
  for (std::uint32_t k = 0; k < cands.count; ++k) {
    ContactCandidate& c = cands.slots[k];
    c.depth = ((f.c + c.x * f.u + c.y * f.w - face.centre).dot(face.normal)) * q;
  }
  std::array<bool, 4> masks{};
  reduce_to_four(cands, -m, maxnum(maxnum(h.x(), h.y()), h.z()), masks);
  for (int k = 0; k < 4; ++k) {
    const ContactCandidate& c = cands.slots[k];
    out.set(k, Ra * (f.c + c.x * f.u + c.y * f.w), c.depth,
            static_cast<std::uint32_t>(c.feature_id), masks[k]);
  }
  const Vec3f wn = Ra * n;
  out.normal = height_field ? Vec3f(wn.normalized()) : normalize_or_up(wn);
}

}  // namespace phys_collision
