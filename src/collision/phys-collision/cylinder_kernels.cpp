// Closed-form cylinder tests: sphere and capsule against a cylinder, and a
// cylinder against an infinite plane. All geometry is done in the cylinder's
// (or plane's) frame; results are turned back to world axes at the end.

#include "collision/phys-collision/narrow_kernels.h"

namespace phys_collision {

namespace {

const Vec3f kUp(0.0f, 1.0f, 0.0f);

// Closest point of the solid cylinder (half height h, radius rho) to p.
Vec3f closest_on_cylinder(const Vec3f& p, float h, float rho) {
  Vec3f k = p;
  const float r2 = p.x() * p.x() + p.z() * p.z();
  if (r2 > rho * rho) {
    const float s = rho / std::sqrt(r2);
    k.x() = p.x() * s;
    k.z() = p.z() * s;
  }
  k.y() = clampf(p.y(), -h, h);
  return k;
}

// The point of the segment c + tau u, tau in [-hc, hc], nearest to the solid
// cylinder, by bisection on tau; returns P - Q (zero when the segment touches
// or enters the cylinder).
Vec3f segment_cylinder_closest_offset(const Vec3f& c, const Vec3f& u, float hc, float h,
                                      float rho) {
  float tau = 0.0f, lower = -hc, upper = hc;
  for (int round = 0; round < 12; ++round) {
    const Vec3f q = closest_on_cylinder(c + tau * u, h, rho);
    const float sigma = clampf(u.dot(q - c), lower, upper);
    if (std::abs(sigma - tau) < 1e-7f * hc) break;
    if (sigma > tau)
      lower = sigma;
    else
      upper = sigma;
    tau = (lower + upper) * 0.5f;
  }
  const Vec3f p = c + tau * u;
  return p - closest_on_cylinder(p, h, rho);
}

// Whether the segment c + tau u, |tau| <= hc, enters the solid cylinder:
// the slab |y| <= h and the disc x^2 + z^2 <= rho^2 clip tau to a non-empty
// range.
bool segment_enters_cylinder(const Vec3f& c, const Vec3f& u, float hc, float h, float rho) {
  float lo = -hc, hi = hc;
  if (u.y() != 0.0f) {
    const float t1 = (-h - c.y()) / u.y(), t2 = (h - c.y()) / u.y();
    lo = maxnum(lo, minnum(t1, t2));
    hi = minnum(hi, maxnum(t1, t2));
  } else if (std::abs(c.y()) > h) {
    return false;
  }
  const float a = u.x() * u.x() + u.z() * u.z();
  const float b = c.x() * u.x() + c.z() * u.z();
  const float k = c.x() * c.x() + c.z() * c.z() - rho * rho;
  if (a > 0.0f) {
    const float disc = b * b - a * k;
    if (disc < 0.0f) return false;
    const float sq = std::sqrt(disc);
    lo = maxnum(lo, (-b - sq) / a);
    hi = minnum(hi, (-b + sq) / a);
  } else if (k > 0.0f) {
    return false;
  }
  return lo < hi;
}

// The smaller of the cap and radial penetrations of a segment whose core
// enters the cylinder (ties keep the cap); returns the penetration.
float capsule_cylinder_deep_axis(const Vec3f& c, const Vec3f& u, float hc, float h, float rho,
                                 Vec3f& n) {
  const Vec3f pc = -c;
  const float uy = std::abs(u.y());
  const float cap_pen = h - std::abs(c.y()) + uy * hc;
  const Vec3f cap_n(0.0f, c.y() > 0.0f ? 1.0f : -1.0f, 0.0f);

  const float tau_a = (pc.x() * u.x() + pc.z() * u.z()) / guard_min(1.0f - u.y() * u.y(), 1e-15f);
  const float lo = clampf(c.y() - hc * uy, -h, h), hi = clampf(c.y() + hc * uy, -h, h);
  const float y_star = clampf(u.y() * tau_a + c.y(), lo, hi);
  const float t_lo = clampf(pc.dot(u) - uy * h, -hc, hc);
  const float t_hi = clampf(pc.dot(u) + uy * h, -hc, hc);
  const float tau = clampf(tau_a, t_lo, t_hi);
  const Vec3f p = c + tau * u;
  const Vec3f w(p.x(), p.y() - y_star, p.z());
  const float wl = w.norm();
  const Vec3f rn = wl > 1e-7f ? Vec3f(w / wl) : Vec3f(1.0f, 0.0f, 0.0f);
  const float rad_pen = hc * std::abs(u.dot(rn)) +
                        rho * std::sqrt(maxnum(1.0f - rn.y() * rn.y(), 0.0f)) +
                        h * std::abs(rn.y()) - c.dot(rn);
  if (rad_pen < cap_pen) {
    n = rn;
    return rad_pen;
  }
  n = cap_n;
  return cap_pen;
}

}  // namespace

void sphere_cylinder_lane(const SphereCylinderRecord& r, const ShapeContainer*, LaneContacts& out) {
  const Mat3f R = rotation_matrix(r.rotation_b);
  const float rs = r.a.radius, h = r.b.half_height, rho = r.b.radius;
  const Vec3f c = -(R.transpose() * r.translation);
  const float dr = std::sqrt(c.x() * c.x() + c.z() * c.z());
  Vec3f k = c;
  if (dr > rho) {
    k.x() = c.x() * rho / dr;
    k.z() = c.z() * rho / dr;
  }
  k.y() = clampf(c.y(), -h, h);
  const Vec3f e = k - c;
  const float delta = e.norm();
  Vec3f n;
  float depth;
  if (delta < 1e-7f) {
    const float e_cap = h - std::abs(c.y()), e_side = rho - dr;
    if (e_cap <= e_side) {
      n = Vec3f(0.0f, c.y() > 0.0f ? 1.0f : -1.0f, 0.0f);
      depth = rs + e_cap;
    } else {
      n = dr <= rho * 1e-5f ? Vec3f(1.0f, 0.0f, 0.0f) : Vec3f(c.x() / dr, 0.0f, c.z() / dr);
      depth = rs + e_side;
    }
  } else {
    n = -e / delta;
    depth = rs - delta;
  }
  const Vec3f N = R * n;
  out.normal = N;
  const Vec3f re = delta < 1e-7f ? Vec3f::Zero() : Vec3f(R * e);
  out.set(0, re - N * depth, depth, 0, depth >= -r.margin);
}

void capsule_cylinder_lane(const CapsuleCylinderRecord& r, const ShapeContainer*,
                           LaneContacts& out) {
  const Mat3f Rb = rotation_matrix(r.rotation_b);
  const float hc = r.a.half_height, rc = r.a.radius;
  const float h = r.b.half_height, rho = r.b.radius, m = r.margin;
  const Vec3f u = Rb.transpose() * rotate(r.rotation_a, kUp);
  const Vec3f c = -(Rb.transpose() * r.translation);

  const Vec3f v = segment_cylinder_closest_offset(c, u, hc, h, rho);
  const float dist = v.norm();
  Vec3f n;
  float depth;
  // The 12-round search may stop a hair outside a core that does enter the
  // cylinder; its offset direction is then noise, so such a core counts as
  // deep as well.
  if (dist < 1e-6f || (dist < 1e-3f * hc && segment_enters_cylinder(c, u, hc, h, rho))) {
    depth = capsule_cylinder_deep_axis(c, u, hc, h, rho, n) + rc;
  } else {
    n = v / dist;
    depth = rc - dist;
  }
  out.normal = Rb * n;
  if (!(depth >= -m)) return;

  // Side contacts on the cylinder's side line facing the capsule.
  const float wr = std::sqrt(n.x() * n.x() + n.z() * n.z());
  const float lx = rho * n.x() / wr, lz = rho * n.z() / wr;
  const float ax = lx - c.x(), az = lz - c.z();
  const float tau = (u.x() * ax + u.z() * az) / guard_min(1.0f - u.y() * u.y(), 1e-15f);
  const float Y = u.y() * tau + c.y();
  const float K = clampf(c.y() - hc * std::abs(u.y()), -h, h);
  const float J = clampf(c.y() + hc * std::abs(u.y()), -h, h);
  const float L = clampf(Y, K, J);
  const float cross = n.z() * u.x() - n.x() * u.z();
  const float s2 = cross * cross / (n.x() * n.x() + n.z() * n.z());
  const float C = clampf((0.0225f - s2) * 45.248867f, 0.0f, 1.0f);
  const float y1 = K * C + L * (1.0f - C), y2 = L * (1.0f - C) + J * C;
  Vec3f P[2] = {Vec3f(lx, y1, lz), Vec3f(lx, y2, lz)};  // relative to the cylinder centre
  int count = std::abs(y1 - y2) < 1e-5f * h ? 1 : 2;

  if (std::abs(n.y()) > 0.70710677f) {
    // Cap contacts: the segment projected along n onto the cap plane and
    // clipped by the cap disc.
    const float cap_y = n.y() > 0.0f ? h : -h;
    auto project = [&](const Vec3f& e) { return Vec3f(e - ((e.y() - cap_y) / n.y()) * n); };
    const Vec3f pm = project(c - hc * u), pp = project(c + hc * u);
    const float dx = pp.x() - pm.x(), dz = pp.z() - pm.z();
    const float a = dx * dx + dz * dz;
    float l1 = 0.0f, l2 = 0.0f;
    if (!(a < 1e-12f)) {
      const float b = pm.x() * dx + pm.z() * dz;
      const float disc = maxnum(b * b - (pm.x() * pm.x() + pm.z() * pm.z() - rho * rho) * a, 0.0f);
      const float sq = std::sqrt(disc);
      l1 = clampf(-b / a - sq / a, 0.0f, 1.0f);
      l2 = clampf(-b / a + sq / a, 0.0f, 1.0f);
    }
    P[0] = Vec3f(pm.x() + l1 * dx, cap_y, pm.z() + l1 * dz);
    P[1] = Vec3f(pm.x() + l2 * dx, cap_y, pm.z() + l2 * dz);
    count = l2 - l1 > 1e-5f ? 2 : 1;
  }

  const Vec3f k = n.cross(u).cross(u);
  const float den = n.dot(k);
  const bool flat = std::abs(den) < 1e-7f;
  float d[2];
  for (int i = 0; i < 2; ++i) d[i] = k.dot(P[i] - c) / den + rc;
  if (flat) d[0] = depth;
  for (int i = 0; i < 2; ++i) {
    const bool present = i == 0 ? d[0] >= -m : (count == 2 && d[1] >= -m && !flat);
    out.set(i, Rb * P[i] + r.translation - out.normal * d[i], d[i], static_cast<std::uint32_t>(i),
            present);
  }
}

void cylinder_plane_lane(const CylinderPlaneRecord& r, const ShapeContainer*, LaneContacts& out) {
  const float h = r.a.half_height, rad = r.a.radius, m = r.margin;
  const Vec3f a = rotate_inverse(r.rotation_b, rotate(r.rotation_a, kUp));
  const Vec3f c = rotate_inverse(r.rotation_b, -r.translation);
  // The plane's downward normal made perpendicular to the axis: towards the
  // lowest point of each rim.
  const Vec3f w(a.x() * a.y(), -(a.x() * a.x() + a.z() * a.z()), a.z() * a.y());
  const float s = w.squaredNorm();
  const float lambda = std::sqrt(s), iota = 1.0f / lambda;
  const Vec3f wh = lambda > 0.0f && std::isfinite(iota) ? Vec3f(w * iota) : Vec3f::Zero();
  out.normal = rotate(r.rotation_b, kUp);
  for (int slot = 0; slot < 2; ++slot) {
    const float e = slot == 0 ? 1.0f : -1.0f;
    const Vec3f C = c + e * h * a;
    const float yc = c.y() + e * h * a.y();
    const Vec3f rim = C + rad * wh;
    const float yr = yc + rad * wh.y();
    Vec3f p = C;
    float depth = -kFloatMax;
    if (s <= 1e-6f && yc <= m) {
      depth = -yc;
    } else if (yr <= m) {
      p = rim;
      depth = -yr;
    }
    out.set(slot, rotate(r.rotation_b, p - c), depth, static_cast<std::uint32_t>(slot),
            -m <= depth);
  }
}

}  // namespace phys_collision
