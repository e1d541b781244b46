// Cylinder against cylinder and cuboid against cylinder: an overlap search
// finds the deepest direction, then the features that meet (cap or side of
// each cylinder, the cuboid face most aligned with the normal) give up to
// four contacts. Everything is computed in cylinder B's frame.

#include "collision/phys-collision/contact_selection.h"
#include "collision/phys-collision/narrow_kernels.h"

namespace phys_collision {

namespace {

using Vec2f = Eigen::Vector2f;
constexpr float kCapCos = 0.70710677f;

float cross2(const Vec2f& a, const Vec2f& b) {
  return a.x() * b.y() - a.y() * b.x();
}

// Roots of |q0 + l d|^2 = r^2 (0, 0 when |d|^2 < 1e-12; a negative
// discriminant counts as 0).
std::pair<float, float> disc_roots(const Vec2f& q0, const Vec2f& d, float r) {
  const float a = d.squaredNorm();
  if (a < 1e-12f) return {0.0f, 0.0f};
  const float b = q0.dot(d);
  const float disc = maxnum(b * b - (q0.squaredNorm() - r * r) * a, 0.0f);
  const float sq = std::sqrt(disc);
  return {(-b - sq) / a, (-b + sq) / a};
}

}  // namespace

std::array<Vec2f, 4> cylinder_cap_rim_points(float rho, float n_y, float w_x, float w_z) {
  const float beta = clampf((std::abs(n_y) - 0.9999f) * 20000.0f, 0.0f, 1.0f);
  std::array<Vec2f, 4> r = {Vec2f(rho, 0.0f), Vec2f(-rho, 0.0f), Vec2f(0.0f, rho),
                            Vec2f(0.0f, -rho)};
  int i;
  if (std::abs(w_z) < std::abs(w_x))
    i = w_x > 0.0f ? 0 : 1;
  else
    i = w_z > 0.0f ? 2 : 3;
  r[i] = beta * r[i] + (1.0f - beta) * Vec2f(w_x, w_z);
  return r;
}

void cylinder_cylinder_lane(const CylinderCylinderRecord& r, const ShapeContainer*,
                            LaneContacts& out) {
  const Mat3f Ra = rotation_matrix(r.rotation_a), Rb = rotation_matrix(r.rotation_b);
  const Mat3f M = Rb.transpose() * Ra;
  const Vec3f ax = M.col(0), ay = M.col(1), az = M.col(2);
  const float hA = r.a.half_height, rA = r.a.radius, hB = r.b.half_height, rB = r.b.radius;
  const float m = r.margin;
  const Vec3f cA = -(Rb.transpose() * r.translation);
  const float tol = 1e-6f * minnum(maxnum(hA, rA), maxnum(hB, rB));
  const DepthSearchResult res = overlap_search(CylinderSupport{hB, rB}, CylinderSupport{hA, rA}, M,
                                               cA, start_direction(cA, 1e-10f), m, tol, false);
  const float Z = res.depth;
  const Vec3f n = res.normal, w = res.witness_a;
  out.normal = Rb * n;
  if (!(Z > -m)) return;

  const float an = n.dot(ay);
  const bool capA = std::abs(an) > kCapCos, capB = std::abs(n.y()) > kCapCos;
  const Vec3f a_out = an > 0.0f ? Vec3f(-ay) : ay;
  const Vec3f capA_c = cA + hA * a_out;
  const float capB_y = n.y() < 0.0f ? -hB : hB;
  const Vec3f deep = w - Z * n - cA;
  const Vec3f mid = cA + deep - ay * deep.dot(ay);
  const float nx = n.dot(ax), nz = n.dot(az);
  const Vec3f dA = (ax * nx + az * nz) / std::sqrt(nx * nx + nz * nz);

  // A point of B's frame moved along n into A's cap plane, in A's cap
  // coordinates (along A's x and z axes, relative to A's cap centre).
  auto to_capA = [&](const Vec3f& x) {
    const Vec3f p = x - (((x - capA_c).dot(a_out)) / n.dot(a_out)) * n - capA_c;
    return Vec2f(p.dot(ax), p.dot(az));
  };
  auto dir_to_capA = [&](const Vec3f& d) {
    const Vec3f p = d - ((d.dot(a_out)) / n.dot(a_out)) * n;
    return Vec2f(p.dot(ax), p.dot(az));
  };
  // Along n into B's cap plane.
  auto to_capB = [&](const Vec3f& x) { return Vec3f(x - ((x.y() - capB_y) / n.y()) * n); };

  std::array<Vec3f, 4> P;
  std::array<bool, 4> present{};
  Vec3f O, Np;
  if (capA && capB) {
    O = capA_c;
    Np = a_out;
    if (!(std::abs(an) > 0.9999f || std::abs(n.y()) > 0.9999f)) {
      P[0] = Vec3f(w.x(), capB_y, w.z());
      present[0] = true;
    } else {
      const Vec3f pc = to_capB(capA_c);
      const float F = std::sqrt(pc.x() * pc.x() + pc.z() * pc.z());
      const Vec2f e = F <= 1e-14f ? Vec2f(1.0f, 0.0f) : Vec2f(pc.x() / F, pc.z() / F);
      const Vec2f g(e.y(), -e.x());
      auto b3 = [&](const Vec2f& p) { return Vec3f(p.x(), capB_y, p.y()); };
      // Diameter of B's cap along e, from +rB e to -rB e.
      const Vec2f q0 = to_capA(b3(rB * e)), q1 = to_capA(b3(-rB * e));
      auto [l0, l1] = disc_roots(q0, q1 - q0, rA);
      const float lam_lo = maxnum(l0, 0.0f), lam_hi = minnum(l1, 1.0f);
      const Vec2f D0 = rB * e + lam_lo * (-2.0f * rB * e);
      const Vec2f D1 = rB * e + lam_hi * (-2.0f * rB * e);
      // Common chord, perpendicular to e.
      const float rs = clampf(((rB * rB - rA * rA) / F + F) * 0.5f, 0.0f, F);
      const Vec2f cc = rs * e;
      auto [bl, bh] = disc_roots(cc, g, rB);
      auto [al, ah] = disc_roots(to_capA(b3(cc)), dir_to_capA(Vec3f(g.x(), 0.0f, g.y())), rA);
      const float lower = maxnum(bl, al), upper = minnum(bh, ah);
      std::array<Vec2f, 4> xz = {D0, D1, cc + lower * g, cc + upper * g};
      const float beta = clampf((std::abs(an) - 0.9999f) * 20000.0f, 0.0f, 1.0f) *
                         clampf((std::abs(n.y()) - 0.9999f) * 20000.0f, 0.0f, 1.0f);
      const Vec2f wr(w.x() - cc.x(), w.z() - cc.y());
      const float se = wr.dot(e), sc = wr.dot(g);
      const int blend = std::abs(sc) < std::abs(se) ? (se > 0.0f ? 0 : 1) : (sc < 0.0f ? 2 : 3);
      const Vec2f w2(w.x(), w.z());
      xz[blend] = w2 + beta * (xz[blend] - w2);
      for (int k = 0; k < 4; ++k) P[k] = b3(xz[k]);
      present = {true, lam_lo < lam_hi, lam_lo < lam_hi, lam_lo < lam_hi && lower < upper};
    }
  } else if (capA) {
    O = capA_c;
    Np = a_out;
    auto [l0, l1] = disc_roots(to_capA(Vec3f(w.x(), 0.0f, w.z())), dir_to_capA(Vec3f::UnitY()), rA);
    const float lo = maxnum(minnum(l0, hB), -hB), hi = minnum(l1, hB);
    P[0] = Vec3f(w.x(), lo, w.z());
    P[1] = Vec3f(w.x(), hi, w.z());
    present = {true, lo < hi, false, false};
  } else if (capB) {
    O = mid;
    Np = dA;
    const Vec3f p0 = to_capB(mid);
    const Vec3f dp = ay - (ay.y() / n.y()) * n;
    auto [l0, l1] = disc_roots(Vec2f(p0.x(), p0.z()), Vec2f(dp.x(), dp.z()), rB);
    const float lo = maxnum(minnum(l0, hA), -hA), hi = minnum(l1, hA);
    P[0] = Vec3f(p0.x() + lo * dp.x(), capB_y, p0.z() + lo * dp.z());
    P[1] = Vec3f(p0.x() + hi * dp.x(), capB_y, p0.z() + hi * dp.z());
    present = {true, lo < hi, false, false};
  } else {
    O = mid;
    Np = dA;
    const float cr = n.z() * ay.x() - n.x() * ay.z();
    const float s2 = cr * cr / (n.x() * n.x() + n.z() * n.z());
    const float C = clampf((0.0225f - s2) * 45.248867f, 0.0f, 1.0f);
    const float ayy = std::abs(ay.y());
    const float lower = clampf(mid.y() - hA * ayy, -hB, hB);
    const float upper = clampf(mid.y() + hA * ayy, -hB, hB);
    const float sigma =
        -(mid.x() * ay.x() + mid.z() * ay.z()) / guard_min(1.0f - ay.y() * ay.y(), 1e-15f);
    const float L = clampf(mid.y() + ay.y() * sigma, lower, upper);
    const float y0 = L * (1.0f - C) + lower * C, y1 = upper * C + L * (1.0f - C);
    P[0] = Vec3f(w.x(), y0, w.z());
    P[1] = Vec3f(w.x(), y1, w.z());
    present = {true, y1 > y0, false, false};
  }
  const float den = n.dot(Np);
  for (int k = 0; k < 4; ++k) {
    if (!present[k]) continue;
    const float depth = (P[k] - O).dot(Np) / den;
    out.set(k, Rb * (P[k] - cA) - out.normal * depth, depth, static_cast<std::uint32_t>(k),
            depth >= -m);
  }
}

void cuboid_cylinder_lane(const CuboidCylinderRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Mat3f Rb = rotation_matrix(r.rotation_b);
  const Quatf qa = r.rotation_a, qb = r.rotation_b;
  Quatf q = qb.conjugate() * qa;
  const float len2 = q.squaredNorm(), inv = 1.0f / std::sqrt(len2);
  q = len2 > 0.0f && std::isfinite(inv) ? Quatf(q.coeffs() * inv) : Quatf::Identity();
  const Mat3f M = rotation_matrix(q);
  const Vec3f& e = r.a.half_extents;
  const float h = r.b.half_height, rho = r.b.radius, m = r.margin;
  const Vec3f cA = -(Rb.transpose() * r.translation);
  const float s = minnum(maxnum(maxnum(e.x(), e.y()), e.z()), maxnum(h, rho));
  const DepthSearchResult res = overlap_search(CylinderSupport{h, rho}, CuboidSupport{e}, M, cA,
                                               start_direction(cA, 1e-10f), m, 1e-6f * s, false);
  const float Z = res.depth;
  const Vec3f n = res.normal, w = res.witness_a;
  out.normal = Rb * n;
  if (Z < -m || std::isnan(Z)) return;

  // Reference face of the cuboid, facing the cylinder.
  const int k = dominant_axis(M, n);
  static constexpr int kT1[3] = {1, 2, 0}, kT2[3] = {2, 0, 1};
  Vec3f f = M.col(k), t1 = M.col(kT1[k]);
  const Vec3f t2 = M.col(kT2[k]);
  const float e1 = e[kT1[k]], e2 = e[kT2[k]], ef = e[k];
  if (n.dot(f) > 0.0f) {
    f = -f;
    t1 = -t1;
  }
  const Vec3f Fc = cA + ef * f;
  const Vec3f Kpm = Fc + e1 * t1 - e2 * t2, Kmm = Fc - e1 * t1 - e2 * t2;
  const Vec3f Kmp = Fc - e1 * t1 + e2 * t2, Kpp = Fc + e1 * t1 + e2 * t2;
  const float nf = n.dot(f);
  auto depth_of = [&](const Vec3f& p) { return (p - Fc).dot(f) / nf; };
  auto emit = [&](int slot, const Vec3f& p, float depth, std::uint32_t id, bool present) {
    out.set(slot, Rb * (p - cA) - out.normal * depth, depth, id, present);
  };

  if (std::abs(n.y()) > kCapCos) {
    const float c = n.y() < 0.0f ? -h : h;
    auto proj = [&](const Vec3f& K) {
      const Vec3f p = K - ((K.y() - c) / n.y()) * n;
      return Vec2f(p.x(), p.z());
    };
    const Vec2f Qpm = proj(Kpm), Qmm = proj(Kmm), Qmp = proj(Kmp), Qpp = proj(Kpp);
    const Vec2f S[4] = {Qmm, Qmp, Qpm, Qpp};
    const Vec2f D[4] = {Qpm - Qmm, Qmm - Qmp, Qpp - Qpm, Qmp - Qpp};
    ContactCandidates<12> buf;
    for (int i = 0; i < 4; ++i) {
      const float a = maxnum(D[i].squaredNorm(), 2e-38f);
      const float b = S[i].dot(D[i]);
      const float disc = b * b - (S[i].squaredNorm() - rho * rho) * a;
      const float sq = std::sqrt(maxnum(disc, 0.0f));
      const float lo = clampf((-b - sq) / a, 0.0f, 1.0f), hi = clampf((-b + sq) / a, 0.0f, 1.0f);
      if (disc >= 0.0f && 0.0f < lo && lo < hi) {
        const Vec2f p = S[i] + lo * D[i];
        buf.push({p.x(), p.y(), 0.0f, i});
      }
      if (disc >= 0.0f && hi > 0.0f) {
        const Vec2f p = S[i] + hi * D[i];
        buf.push({p.x(), p.y(), 0.0f, i + 4});
      }
    }
    const auto rim = cylinder_cap_rim_points(rho, n.y(), w.x(), w.z());
    const float c0a = cross2(Qmm, D[0]), c0b = cross2(Qmp, D[0]);
    const float c1a = cross2(Qmm, D[1]), c1b = cross2(Qpp, D[1]);
    for (int i = 0; i < 4; ++i) {
      const float x0 = cross2(rim[i], D[0]), x1 = cross2(rim[i], D[1]);
      if (x0 >= minnum(c0a, c0b) && x0 <= maxnum(c0a, c0b) && x1 >= minnum(c1a, c1b) &&
          x1 <= maxnum(c1a, c1b)) {
        buf.push({rim[i].x(), rim[i].y(), 0.0f, 8 + i});
      }
    }
    for (std::uint32_t i = 0; i < buf.count; ++i) {
      auto& cand = buf.slots[i];
      cand.depth = depth_of(Vec3f(cand.x, c, cand.y));
    }
    std::array<bool, 4> keep{};
    if (buf.count > 0) reduce_to_four(buf, -m, s, keep);
    for (int i = 0; i < 4; ++i) {
      if (!keep[i]) continue;
      const auto& cand = buf.slots[i];
      emit(i, Vec3f(cand.x, c, cand.y), cand.depth, static_cast<std::uint32_t>(cand.feature_id),
           true);
    }
    return;
  }

  // Side case: the cylinder's side line through the witness, bounded by the
  // slab of the face swept along n in each tangent direction.
  float lower = -kFloatMax, upper = kFloatMax;
  for (const Vec3f& t : {t1, t2}) {
    const Vec3f kk = t.cross(n);
    float lo = -kFloatMax, hi = kFloatMax;
    if (kk.y() != 0.0f) {
      auto height = [&](const Vec3f& K) {
        return (kk.dot(K) - kk.x() * w.x() - kk.z() * w.z()) / kk.y();
      };
      const float ya = height(Kmm), yb = height(Kpp);
      lo = minnum(ya, yb);
      hi = maxnum(ya, yb);
      const float beta =
          clampf((0.0004f - kk.y() * kk.y() / kk.squaredNorm()) * 3333.3335f, 0.0f, 1.0f);
      lo = lo * (1.0f - beta) + (-h) * beta;
      hi = hi * (1.0f - beta) + h * beta;
    }
    lower = maxnum(lower, lo);
    upper = minnum(upper, hi);
  }
  const float y_lo = clampf(lower, -h, h), y_hi = clampf(upper, -h, h);
  const Vec3f p0(w.x(), y_lo, w.z()), p1(w.x(), y_hi, w.z());
  const float d0 = depth_of(p0), d1 = depth_of(p1);
  emit(0, p0, d0, 0, d0 >= -m);
  emit(1, p1, d1, 1, d1 >= -m && y_lo < y_hi);
}

}  // namespace phys_collision
