// Cuboid-cuboid: a separating-axis test over the fifteen axes of two boxes,
// then face clipping. The first cuboid (A) supplies the reference face, the
// second (B) the incident face; the clipped polygon's corners are candidates
// (at most eight), of which at most four are kept.

#include "collision/phys-collision/contact_selection.h"
#include "collision/phys-collision/kernels.h"

namespace phys_collision {

namespace {

struct AxisResult {
  Vec3f axis = Vec3f::Zero();
  float overlap = kFloatMax;
};

float axis_overlap(const Vec3f& u, const Vec3f& ha, const Vec3f& hb, const Mat3f& R,
                   const Vec3f& t) {
  const float ra = ha.x() * std::abs(u.x()) + ha.y() * std::abs(u.y()) + ha.z() * std::abs(u.z());
  const float rb = hb.x() * std::abs(u.dot(R.col(0))) + hb.y() * std::abs(u.dot(R.col(1))) +
                   hb.z() * std::abs(u.dot(R.col(2)));
  return ra + rb - std::abs(u.dot(t));
}

void try_axis(AxisResult& best, const Vec3f& u, float overlap) {
  if (overlap < best.overlap) {
    best.overlap = overlap;
    best.axis = u;
  }
}

// Edge axes first (winning ties), then A's face normals, then B's.
AxisResult separating_axis(const Vec3f& ha, const Vec3f& hb, const Mat3f& R, const Vec3f& t) {
  AxisResult best;
  for (int j = 0; j < 3; ++j) {
    const Vec3f v = R.col(j);
    const Vec3f cand[3] = {Vec3f(0.0f, v.z(), -v.y()), Vec3f(-v.z(), 0.0f, v.x()),
                           Vec3f(v.y(), -v.x(), 0.0f)};
    for (const Vec3f& c : cand) {
      const float len = c.norm();
      if (len < kFloatEps) continue;  // parallel edges: overlap counts as the float maximum
      const Vec3f u = c / len;
      try_axis(best, u, axis_overlap(u, ha, hb, R, t));
    }
  }
  for (int i = 0; i < 3; ++i) {
    const Vec3f u = Vec3f::Unit(i);
    try_axis(best, u, axis_overlap(u, ha, hb, R, t));
  }
  for (int j = 0; j < 3; ++j) {
    const Vec3f u = R.col(j);
    try_axis(best, u, axis_overlap(u, ha, hb, R, t));
  }
  return best;
}

constexpr int kAxisBit[3] = {1, 4, 16};

struct Face {
  Vec3f centre, normal, t1, t2;
  float e1, e2;
  int axis_n, axis_t1, axis_t2;
};

Face make_face(const Mat3f& rot, const Vec3f& h, const Vec3f& n, bool reference,
               const Vec3f& origin) {
  const int dom = dominant_axis(rot, n);
  const FaceFrame f = select_face(kCuboidCuboidFaceAxes, rot, h, dom);
  const Vec3f d = rot.col(dom);
  Face face;
  face.t1 = f.tangent1;
  face.t2 = f.tangent2;
  face.e1 = f.extent1;
  face.e2 = f.extent2;
  face.axis_n = dom;
  face.axis_t1 = kCuboidCuboidFaceAxes[2 * dom];
  face.axis_t2 = kCuboidCuboidFaceAxes[2 * dom + 1];
  // The reference face looks towards B (against n), the incident face
  // towards A (along n).
  const bool flip = reference ? n.dot(d) > 0.0f : n.dot(d) < 0.0f;
  if (flip) {
    face.normal = -d;
    face.t1 = -face.t1;
  } else {
    face.normal = d;
  }
  face.centre = origin + f.normal_extent * face.normal;
  return face;
}

}  // namespace

void cuboid_cuboid_lane(const CuboidCuboidRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Mat3f Ra = rotation_matrix(r.rotation_a);
  const Mat3f Rb = rotation_matrix(r.rotation_b);
  const Mat3f R = Ra.transpose() * Rb;
  const Vec3f tA = Ra.transpose() * r.translation;
  const Vec3f& ha = r.a.half_extents;
  const Vec3f& hb = r.b.half_extents;

  const AxisResult sat = separating_axis(ha, hb, R, tA);
  if (!(-r.margin <= sat.overlap)) return;

  Vec3f nA = sat.axis;
  if (nA.dot(tA) > 0.0f) nA = -nA;
  const Vec3f n = Ra * nA;

  const Face ref = make_face(Ra, ha, n, true, Vec3f::Zero());
  const Face inc = make_face(Rb, hb, n, false, r.translation);
  const float scale = minnum(ha.maxCoeff(), hb.maxCoeff());

  ContactCandidates<8> cand;

  // Edge clipping against the reference face's side planes.
  const Vec3f c_mm = ref.centre - ref.e1 * ref.t1 - ref.e2 * ref.t2;
  const Vec3f c_pp = ref.centre + ref.e1 * ref.t1 + ref.e2 * ref.t2;
  const Vec3f m1 = ref.t2.cross(n);
  const Vec3f m2 = ref.t1.cross(n);
  const int bn = 3 * kAxisBit[inc.axis_n];
  const int b1 = kAxisBit[inc.axis_t1], b2 = kAxisBit[inc.axis_t2];
  struct Edge {
    Vec3f q, dir;
    float half;
    int id;
    bool start_is_lower;
    int fixed_axis;  // 1: y fixed (edges 1, 2), 0: x fixed (edges 3, 4)
    float fixed;
  };
  const Edge edges[4] = {
      {inc.centre - inc.e2 * inc.t2, inc.t1, inc.e1, b2 + 2 * b1 + bn, true, 1, -inc.e2},
      {inc.centre + inc.e2 * inc.t2, inc.t1, inc.e1, 3 * b2 + 2 * b1 + bn, false, 1, inc.e2},
      {inc.centre - inc.e1 * inc.t1, inc.t2, inc.e2, b1 + 2 * b2 + bn, false, 0, -inc.e1},
      {inc.centre + inc.e1 * inc.t1, inc.t2, inc.e2, 3 * b1 + 2 * b2 + bn, true, 0, inc.e1},
  };
  for (const Edge& e : edges) {
    float lower = -e.half, upper = e.half;
    for (const Vec3f& m : {m1, m2}) {
      const float den = e.dir.dot(m);
      const float o1 = (c_mm - e.q).dot(m);
      const float o2 = (c_pp - e.q).dot(m);
      float lo, hi;
      if (std::abs(den) <= 1e-5f) {
        if (o1 * o2 <= 0.0f) {
          lo = -kFloatMax;
          hi = kFloatMax;
        } else {
          lo = kFloatMax;
          hi = -kFloatMax;
        }
      } else {
        const float s1 = o1 / den, s2 = o2 / den;
        lo = minnum(s1, s2);
        hi = maxnum(s1, s2);
      }
      lower = maxnum(lower, lo);
      upper = minnum(upper, hi);
    }
    const float start = e.start_is_lower ? lower : upper;
    const float finish = e.start_is_lower ? upper : lower;
    auto append = [&](float s, int id) {
      ContactCandidate c;
      c.x = e.fixed_axis == 1 ? s : e.fixed;
      c.y = e.fixed_axis == 1 ? e.fixed : s;
      c.feature_id = id;
      cand.push(c);
    };
    if (std::abs(start) < e.half && upper - lower > 1e-5f * scale) append(start, e.id);
    if (std::abs(finish) <= e.half && lower <= upper) append(finish, e.id + 64);
  }

  // Nearly coincident side faces (equal boxes stacked flush) put corners of
  // both faces within rounding of the other face's boundary. The edge
  // clipping and the corner test below decide "inside" by different
  // roundings, so both may reject the overlap's corner there and a resting
  // box loses one of its four supports. The corner tests take a little slack,
  // and incident corners are tested directly too.
  const float slack = 1e-4f * scale;
  // Whether the candidates already hold a point within the slack of (x, y).
  auto known = [&](float x, float y) {
    for (std::uint32_t j = 0; j < cand.count; ++j) {
      if (std::abs(cand.slots[j].x - x) <= slack && std::abs(cand.slots[j].y - y) <= slack) {
        return true;
      }
    }
    return false;
  };

  // Reference corners that fall inside the incident face.
  {
    const float dn = inc.normal.dot(n);
    const float inv = std::abs(dn) > 1e-10f ? 1.0f / dn : kFloatMax;
    const int an = kAxisBit[ref.axis_n], a1 = kAxisBit[ref.axis_t1], a2 = kAxisBit[ref.axis_t2];
    const struct {
      float s1, s2;
      int id;
    } corners[4] = {
        {-1, -1, ~an}, {1, -1, ~(an + a2)}, {-1, 1, ~(an + a1)}, {1, 1, ~(an + a1 + a2)}};
    for (const auto& k : corners) {
      const Vec3f corner = ref.centre + k.s1 * ref.e1 * ref.t1 + k.s2 * ref.e2 * ref.t2;
      const float lambda = (corner - inc.centre).dot(inc.normal) * inv;
      const Vec3f p = corner - lambda * n - inc.centre;
      const float x = p.dot(inc.t1), y = p.dot(inc.t2);
      if (std::abs(x) <= inc.e1 + slack && std::abs(y) <= inc.e2 + slack && cand.count <= 7 &&
          !known(x, y)) {
        cand.push({x, y, 0.0f, k.id});
      }
    }
  }

  // Incident corners inside the reference face that no edge reported (ids
  // as the edge that ends there would give them).
  {
    const struct {
      float s1, s2;
      int id;
    } corners[4] = {{1, -1, edges[0].id + 64},
                    {-1, 1, edges[1].id + 64},
                    {-1, -1, edges[2].id + 64},
                    {1, 1, edges[3].id + 64}};
    auto within = [&](const Vec3f& p, const Vec3f& m) {
      const float o1 = (c_mm - p).dot(m), o2 = (c_pp - p).dot(m);
      return minnum(o1, o2) <= slack && maxnum(o1, o2) >= -slack;
    };
    for (const auto& k : corners) {
      const float x = k.s1 * inc.e1, y = k.s2 * inc.e2;
      const Vec3f p = inc.centre + x * inc.t1 + y * inc.t2;
      if (!within(p, m1) || !within(p, m2)) continue;
      if (cand.count <= 7 && !known(x, y)) cand.push({x, y, 0.0f, k.id});
    }
  }

  // Depths along the normal, measured to the reference face.
  const float w = 1.0f / n.dot(ref.normal);
  for (std::uint32_t k = 0; k < cand.count; ++k) {
    ContactCandidate& c = cand.slots[k];
    c.depth = ((inc.centre + c.x * inc.t1 + c.y * inc.t2 - ref.centre).dot(ref.normal)) * w;
  }

  std::array<bool, 4> masks{};
  reduce_to_four(cand, -r.margin, scale, masks);
  for (int k = 0; k < 4; ++k) {
    const ContactCandidate& c = cand.slots[k];
    const Vec3f p = inc.centre + c.x * inc.t1 + c.y * inc.t2 - c.depth * n;
    out.set(k, p, c.depth, static_cast<std::uint32_t>(c.feature_id), masks[k]);
  }
  out.normal = normalize_or_up(n);
}

void cuboid_plane_lane(const CuboidPlaneRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Mat3f Ra = rotation_matrix(r.rotation_a);
  const Vec3f np = rotation_matrix(r.rotation_b).col(1);
  const Vec3f& h = r.a.half_extents;
  const float h0 = -r.translation.dot(np);
  const float ax = h.x() * Ra.col(0).dot(np), ay = h.y() * Ra.col(1).dot(np),
              az = h.z() * Ra.col(2).dot(np);
  std::array<float, 8> depth;
  std::array<Vec3f, 8> corner;
  int count = 0;
  for (int id = 0; id < 8; ++id) {
    const float sx = (id & 4) ? -1.0f : 1.0f;
    const float sy = (id & 2) ? -1.0f : 1.0f;
    const float sz = (id & 1) ? -1.0f : 1.0f;
    const float height = h0 + sx * ax + sy * ay + sz * az;
    depth[id] = -height;
    corner[id] = sx * h.x() * Ra.col(0) + sy * h.y() * Ra.col(1) + sz * h.z() * Ra.col(2);
    if (height < r.margin) ++count;
  }
  if (count == 0) return;
  out.normal = np;
  std::array<bool, 8> picked{};
  for (int slot = 0; slot < 4; ++slot) {
    int best = -1;
    float best_depth = -kFloatMax;
    for (int id = 0; id < 8; ++id) {
      if (picked[id] || !(depth[id] > -r.margin)) continue;
      if (depth[id] > best_depth) {
        best_depth = depth[id];
        best = id;
      }
    }
    if (best < 0) break;
    picked[best] = true;
    out.set(slot, corner[best], depth[best], static_cast<std::uint32_t>(best), count > slot);
  }
}

}  // namespace phys_collision
