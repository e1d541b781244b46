#include "kavelune-core/algorithm/mass_properties.h"

#include <cmath>

#include "kavel-utils/fatal.h"

namespace kavelune_core::algorithm {

void MassProperties::add(const MassProperties& o) {
  const Real m = mass + o.mass;
  if (m != 0) centre = (centre * mass + o.centre * o.mass) / m;
  tensor += o.tensor;
  mass = m;
}

void MassProperties::transform(const Quat& rotation, const Vec3& translation) {
  const Mat3 r = rotation.toRotationMatrix();
  tensor = r * tensor * r.transpose();
  centre = r * centre;
  if (translation.x() == 0 && translation.y() == 0 && translation.z() == 0) return;
  const auto parallel = [&](const Vec3& c) {
    return Mat3(mass * (c.squaredNorm() * Mat3::Identity() - c * c.transpose()));
  };
  tensor -= parallel(centre);
  centre += translation;
  if (centre.x() == 0 && centre.y() == 0 && centre.z() == 0) return;
  tensor += parallel(centre);
}

namespace {
// Rotation matrix of a (not necessarily normalised) quaternion product.
Quat mul(const Quat& a, const Quat& b) {
  return a * b;
}
}  // namespace

PrincipalAxes principal_inertia_axes(const Mat3& a) {
  Quat q = Quat::Identity();
  Mat3 d = a;
  for (int pass = 0; pass < 24; ++pass) {
    const Mat3 r = q.toRotationMatrix();
    d = r.transpose() * a * r;
    const Real d01 = std::abs(d(0, 1)), d02 = std::abs(d(0, 2)), d12 = std::abs(d(1, 2));
    int k;
    if (d12 > d01 && d12 > d02) {
      k = 0;
    } else if (d01 >= d02) {
      k = 2;
    } else {
      k = 1;
    }
    const int p = (k + 1) % 3;
    const int qq = (k + 2) % 3;
    const Real off = d(p, qq);
    if (off == 0 || std::abs(off) * Real(4e6) < std::abs(d(p, p) - d(qq, qq))) break;
    const Real theta = (d(p, p) - d(qq, qq)) / (2 * off);
    Real comp[3] = {0, 0, 0};
    Real w;
    if (std::abs(theta) > 1000) {
      comp[k] = 1 / (4 * theta);
      w = 1;
    } else {
      const Real t = 1 / (std::abs(theta) + std::sqrt(theta * theta + 1));
      const Real c = 1 / std::sqrt(t * t + 1);
      if (c == 1) kavel_utils::fatal("assertion failed: h != 1.");
      const Real s = std::sqrt((1 - c) / 2);
      comp[k] = std::isnan(theta) ? theta : (theta < 0 ? -s : s);
      w = std::sqrt((1 + c) / 2);
    }
    q = mul(q, Quat(w, comp[0], comp[1], comp[2]));
    q.normalize();
  }
  return PrincipalAxes{Vec3(d(0, 0), d(1, 1), d(2, 2)), q};
}

Mat3 tetrahedron_unit_inertia(const std::array<Vec3, 4>& v) {
  auto s = [&](int c) {
    Real sum = 0;
    for (int i = 0; i < 4; ++i) {
      sum += v[i][c] * v[i][c];
      for (int j = i + 1; j < 4; ++j) sum += v[i][c] * v[j][c];
    }
    return sum;
  };
  auto product = [&](int a, int b) {
    Real like = 0, cross = 0;
    for (int i = 0; i < 4; ++i) {
      like += v[i][a] * v[i][b];
      for (int j = 0; j < 4; ++j) {
        if (i != j) cross += v[i][a] * v[j][b];
      }
    }
    return -(2 * like + cross) / 20;
  };
  const Real sx = s(0), sy = s(1), sz = s(2);
  Mat3 m;
  m(0, 0) = (sy + sz) / 10;
  m(1, 1) = (sx + sz) / 10;
  m(2, 2) = (sx + sy) / 10;
  m(0, 1) = m(1, 0) = product(0, 1);
  m(0, 2) = m(2, 0) = product(0, 2);
  m(1, 2) = m(2, 1) = product(1, 2);
  return m;
}

}  // namespace kavelune_core::algorithm
