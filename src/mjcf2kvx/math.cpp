// Orientation and force-model conversions, in 32-bit floats as the scene
// format stores them.

#include <cmath>

#include "kavel-utils/text.h"
#include "mjcf-parser/lists.h"
#include "mjcf2kvx/convert.h"

namespace mjcf2kvx {

namespace {

using V3 = std::array<float, 3>;

float norm(V3 v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
V3 cross(V3 a, V3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bsd::Quatf normalized(float x, float y, float z, float w) {
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  return bsd::Quatf{{x / n, y / n, z / n, w / n}};
}

// Rotation by `angle` about the unit axis with index `axis` (0 x, 1 y, 2 z).
bsd::Quatf axis_rotation(int axis, float angle) {
  bsd::Quatf q{{0.0f, 0.0f, 0.0f, std::cos(angle / 2.0f)}};
  q.c[static_cast<std::size_t>(axis)] = std::sin(angle / 2.0f);
  return q;
}

// The axis letters of each Euler sequence, first angle first.
constexpr std::array<std::array<int, 3>, 6> kEulerAxes{{
    {2, 1, 0},  // ZYX
    {2, 0, 1},  // ZXY
    {1, 0, 2},  // YXZ
    {1, 2, 0},  // YZX
    {0, 1, 2},  // XYZ
    {0, 2, 1},  // XZY
}};

// Columns x, y, z of a rotation matrix to a quaternion (largest-diagonal
// branch for accuracy).
bsd::Quatf matrix_to_quat(V3 x, V3 y, V3 z) {
  const float m00 = x[0], m10 = x[1], m20 = x[2];
  const float m01 = y[0], m11 = y[1], m21 = y[2];
  const float m02 = z[0], m12 = z[1], m22 = z[2];
  const float trace = m00 + m11 + m22;
  float qx, qy, qz, qw;
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    qw = 0.25f * s;
    qx = (m21 - m12) / s;
    qy = (m02 - m20) / s;
    qz = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    qw = (m21 - m12) / s;
    qx = 0.25f * s;
    qy = (m01 + m10) / s;
    qz = (m02 + m20) / s;
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    qw = (m02 - m20) / s;
    qx = (m01 + m10) / s;
    qy = 0.25f * s;
    qz = (m12 + m21) / s;
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    qw = (m10 - m01) / s;
    qx = (m02 + m20) / s;
    qy = (m12 + m21) / s;
    qz = 0.25f * s;
  }
  return normalized(qx, qy, qz, qw);
}

std::string zero_message(const char* attribute, const OrientationAttrs& o) {
  return std::string(attribute) + " must not be zero " + (o.info ? *o.info : std::string());
}

}  // namespace

bsd::Quatf quat_mul(const bsd::Quatf& a, const bsd::Quatf& b) {
  const float ax = a.c[0], ay = a.c[1], az = a.c[2], aw = a.c[3];
  const float bx = b.c[0], by = b.c[1], bz = b.c[2], bw = b.c[3];
  return bsd::Quatf{{aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                     aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz}};
}

V3 quat_rotate(const bsd::Quatf& q, V3 v) {
  const V3 u{q.c[0], q.c[1], q.c[2]};
  const float w = q.c[3];
  const V3 t = cross(u, v);
  const V3 t2{2 * t[0], 2 * t[1], 2 * t[2]};
  const V3 c = cross(u, t2);
  return {v[0] + w * t2[0] + c[0], v[1] + w * t2[1] + c[1], v[2] + w * t2[2] + c[2]};
}

bsd::Quatf rotation_arc_from_z(V3 d) {
  const float n2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (!(n2 > 0.0f)) return {};
  const float n = std::sqrt(n2);
  const V3 z{d[0] / n, d[1] / n, d[2] / n};
  const V3 c{-z[1], z[0], 0.0f};
  const float c2 = c[0] * c[0] + c[1] * c[1];
  const bsd::Quatf half_turn{{1.0f, 0.0f, 0.0f, std::cos(3.1415927f / 2.0f)}};
  if (c2 > 1.4210855e-14f) {
    if (z[2] >= 1.0f) return {};
    if (z[2] <= -1.0f) return half_turn;
    const float phi = std::acos(z[2]);
    const float cn = std::sqrt(c2);
    const float s = std::sin(phi / 2.0f);
    return bsd::Quatf{{s * c[0] / cn, s * c[1] / cn, 0.0f, std::cos(phi / 2.0f)}};
  }
  return z[2] < 0.0f ? half_turn : bsd::Quatf{};
}

Result<bsd::Quatf> resolve_orientation(const OrientationAttrs& o, const MjcfCompileSettings& s) {
  const bool degree = s.angle == mj::Angle::Degree;
  if (o.quat && *o.quat) {
    const auto& q = **o.quat;  // w, x, y, z
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(n > 0.0f)) return std::unexpected(zero_message("quat", o));
    return bsd::Quatf{{q[1] / n, q[2] / n, q[3] / n, q[0] / n}};
  }
  if (o.euler && *o.euler) {
    const auto& e = **o.euler;
    const auto& axes = kEulerAxes[static_cast<std::size_t>(s.euler_seq)];
    bsd::Quatf q{};
    for (int i = 0; i < 3; ++i) {
      const float a =
          degree ? e[static_cast<std::size_t>(i)] * kDegToRad : e[static_cast<std::size_t>(i)];
      // Rotating axes: each later turn about the already turned axis.
      q = quat_mul(q, axis_rotation(axes[static_cast<std::size_t>(i)], a));
    }
    return normalized(q.c[0], q.c[1], q.c[2], q.c[3]);
  }
  if (o.axis_angle && *o.axis_angle) {
    const auto& a = **o.axis_angle;
    const float n = norm({a[0], a[1], a[2]});
    if (!(n > 0.0f)) return std::unexpected(zero_message("axisangle", o));
    const float angle = degree ? a[3] * kDegToRad : a[3];
    const float sn = std::sin(angle / 2.0f);
    return bsd::Quatf{{sn * a[0] / n, sn * a[1] / n, sn * a[2] / n, std::cos(angle / 2.0f)}};
  }
  if (o.xy_axes && *o.xy_axes) {
    const auto& a = **o.xy_axes;
    const V3 x{a[0], a[1], a[2]}, y{a[3], a[4], a[5]};
    const float nx = norm(x), ny = norm(y);
    if (!(nx > 0.0f) || !(ny > 0.0f)) return std::unexpected(zero_message("xyaxes", o));
    const V3 xh{x[0] / nx, x[1] / nx, x[2] / nx}, yh{y[0] / ny, y[1] / ny, y[2] / ny};
    const V3 zc = cross(xh, yh);
    const float nz = norm(zc);
    if (!(nz > 0.0f)) return std::unexpected(zero_message("xyaxes", o));
    return matrix_to_quat(xh, yh, {zc[0] / nz, zc[1] / nz, zc[2] / nz});
  }
  if (o.z_axis && *o.z_axis) {
    const auto& z = **o.z_axis;
    return rotation_arc_from_z({z[0], z[1], z[2]});
  }
  return bsd::Quatf{};
}

bsd::StiffnessDamping spring_from_solref(std::array<float, 2> solref) {
  const float t = solref[0], r = solref[1];
  if (t > 0.0f && r > 0.0f) {
    const float c = 1.0f / (t * r);
    return {c * c, r * (2.0f * c)};
  }
  return {-t, -r};
}

Result<bsd::Impedance> solimp_or_default(const std::optional<std::vector<float>>& solimp) {
  std::array<float, 5> v{0.9f, 0.95f, 0.001f, 0.5f, 2.0f};
  if (solimp)
    for (std::size_t i = 0; i < solimp->size() && i < 5; ++i) v[i] = (*solimp)[i];
  return bsd::Impedance::validated(v[0], v[1], v[2], v[3], v[4]);
}

Result<bsd::ImpedanceSpring> impedance_spring_from(
    const std::optional<std::vector<float>>& solref,
    const std::optional<std::vector<float>>& solimp) {
  auto imp = solimp_or_default(solimp);
  if (!imp) return std::unexpected(std::move(imp.error()));
  return bsd::ImpedanceSpring{spring_from_solref(mj::solref_or_default(solref)), *imp};
}

Result<std::optional<bsd::StiffnessDamping>> spring_damper_from(std::optional<float> stiffness,
                                                                std::optional<float> damping) {
  if (stiffness) {
    const float k = *stiffness, d = damping.value_or(0.0f);
    if (k == 0.0f && d == 0.0f) return std::nullopt;
    if (!(k >= 0.0f)) return std::unexpected("stiffness must be non-negative");
    if (!(d >= 0.0f)) return std::unexpected("damping must be non-negative");
    return bsd::StiffnessDamping{k, d};
  }
  if (!damping || *damping == 0.0f) return std::nullopt;
  if (!(*damping >= 0.0f)) return std::unexpected("damping must be non-negative");
  return bsd::StiffnessDamping{0.0f, *damping};
}

std::string range_order_message(float lower, float upper) {
  return "Range lower bound must be less than or equal to upper bound: [" +
         kavel_utils::debug_number(lower) + ", " + kavel_utils::debug_number(upper) + "]";
}

Result<std::optional<bsd::Range>> resolve_limited_range(std::optional<mj::LimitedType> limited,
                                                        const std::optional<mj::Vec2>& range,
                                                        bool auto_limits,
                                                        const std::string& prefix) {
  const mj::LimitedType l = limited.value_or(mj::LimitedType::Auto);
  if (l == mj::LimitedType::False) return std::nullopt;
  if (l == mj::LimitedType::Auto) {
    if (!range) return std::nullopt;
    if (!auto_limits)
      return std::unexpected(prefix + "range is set, but autolimits is false and " + prefix +
                             "limited is auto");
  }
  if (!range) return bsd::Range{0.0f, 0.0f};
  const float lo = (*range)[0], hi = (*range)[1];
  if (!(hi >= lo)) return std::unexpected(range_order_message(lo, hi));
  return bsd::Range{lo, hi};
}

}  // namespace mjcf2kvx
