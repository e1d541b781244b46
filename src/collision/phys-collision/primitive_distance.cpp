// Closed-form signed distances of sphere, cuboid, capsule and cylinder.

#include "collision/phys-collision/primitive_distance.h"

#include <algorithm>
#include <cmath>

namespace phys_collision {

using phys_geom::SdfDistance;
using phys_geom::SdfQueryError;
using phys_geom::Vec3f;

namespace {

constexpr float kTiny = 1.4210855e-14f;  // 2^-46

float sign_of(float v) {
  return v < 0.0f ? -1.0f : 1.0f;
}

// The common first steps: finite coordinates, then inside the domain.
std::expected<void, SdfQueryError> admit(const phys_geom::Aabb3& box, const Vec3f& p) {
  for (float c : p) {
    if (!std::isfinite(c)) return std::unexpected(SdfQueryError::InvalidCell);
  }
  for (int i = 0; i < 3; ++i) {
    if (p[i] < box.min[i] || p[i] > box.max[i]) return std::unexpected(SdfQueryError::Outside);
  }
  return {};
}

PrimitiveDistance finite_or_no_gradient(float distance, const Vec3f& g) {
  for (float c : g) {
    if (!std::isfinite(c)) return std::unexpected(SdfQueryError::NoGradient);
  }
  return SdfDistance{distance, g};
}

}  // namespace

PrimitiveDistance sphere_signed_distance(const phys_geom::Aabb3& domain, float radius,
                                         const Vec3f& p) {
  if (auto ok = admit(domain, p); !ok) return std::unexpected(ok.error());
  const float l2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
  if (l2 <= kTiny) return std::unexpected(SdfQueryError::NoGradient);
  const float l = std::sqrt(l2);
  return SdfDistance{l - radius, {p[0] / l, p[1] / l, p[2] / l}};
}

PrimitiveDistance cuboid_signed_distance(const phys_geom::Aabb3& domain, const Vec3f& h,
                                         const Vec3f& p) {
  if (auto ok = admit(domain, p); !ok) return std::unexpected(ok.error());
  const Vec3f q{std::abs(p[0]) - h[0], std::abs(p[1]) - h[1], std::abs(p[2]) - h[2]};
  const Vec3f o{std::max(q[0], 0.0f), std::max(q[1], 0.0f), std::max(q[2], 0.0f)};
  const float o2 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
  const float olen = std::sqrt(o2);
  const float distance = std::min(std::max({q[0], q[1], q[2]}), 0.0f) + olen;
  Vec3f g{0.0f, 0.0f, 0.0f};
  if (o2 > kTiny) {
    for (int i = 0; i < 3; ++i) g[i] = sign_of(p[i]) * o[i] / olen;
  } else if (q[2] <= q[0] && q[0] >= q[1]) {
    g[0] = sign_of(p[0]);
  } else if (q[2] <= q[1]) {
    g[1] = sign_of(p[1]);
  } else {
    g[2] = sign_of(p[2]);
  }
  return finite_or_no_gradient(distance, g);
}

PrimitiveDistance capsule_signed_distance(const phys_geom::Aabb3& domain, float half_height,
                                          float radius, const Vec3f& p) {
  if (auto ok = admit(domain, p); !ok) return std::unexpected(ok.error());
  const float b = p[1] - std::clamp(p[1], -half_height, half_height);
  const float e = p[0] * p[0] + b * b + p[2] * p[2];
  if (e <= kTiny) return std::unexpected(SdfQueryError::NoGradient);
  const float l = std::sqrt(e);
  return SdfDistance{l - radius, {p[0] / l, b / l, p[2] / l}};
}

PrimitiveDistance cylinder_signed_distance(const phys_geom::Aabb3& domain, float half_height,
                                           float radius, const Vec3f& p) {
  if (auto ok = admit(domain, p); !ok) return std::unexpected(ok.error());
  const float rho2 = p[0] * p[0] + p[2] * p[2];
  const float rho = std::sqrt(rho2);
  const float a = std::abs(p[1]) - half_height;  // axial
  const float s = rho - radius;                  // radial
  const float ap = std::max(a, 0.0f), sp = std::max(s, 0.0f);
  const float distance = std::min(std::max(a, s), 0.0f) + std::sqrt(ap * ap + sp * sp);
  Vec3f g{0.0f, 0.0f, 0.0f};
  if (s > 0.0f && a > 0.0f) {  // beyond the rim
    if (rho2 <= kTiny) return std::unexpected(SdfQueryError::NoGradient);
    const float n = std::sqrt(s * s + a * a);
    g = {s * p[0] / rho / n, a * sign_of(p[1]) / n, s * p[2] / rho / n};
  } else if (!(s >= a)) {  // the cap is nearer
    g = {0.0f, sign_of(p[1]), 0.0f};
  } else {  // the side is nearer (also on a tie)
    if (rho2 <= kTiny) return std::unexpected(SdfQueryError::NoGradient);
    g = {p[0] / rho, 0.0f, p[2] / rho};
  }
  return finite_or_no_gradient(distance, g);
}

}  // namespace phys_collision
