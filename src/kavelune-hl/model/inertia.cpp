#include "kavelune-hl/model/inertia.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"
#include "kavelune-core/algorithm/mass_properties.h"
#include "kavelune-hl/model/compile_error.h"
#include "kavelune-hl/model/shapes.h"

namespace kavelune_hl {

namespace bsd = brevant_scene_descriptor;
namespace ka = kavelune_core::algorithm;

namespace {

// Reported orientations below this angle are treated as the identity.
constexpr Real kMinReportedAngle = Real(0.0028471446);

Mat3 parallel_axis(const Vec3& c) {
  return c.squaredNorm() * Mat3::Identity() - c * c.transpose();
}

Quat to_quat(const bsd::Quatf& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}
Vec3 to_vec(const bsd::Vec3f& v) {
  return Vec3(v[0], v[1], v[2]);
}

bool all_finite(const Vec3& v) {
  return v.allFinite();
}

// Whether a quaternion's rotation angle is large enough to report.
bool reportable(const Quat& q) {
  return 2 * std::acos(std::min<Real>(std::fabs(q.w()), 1)) >= kMinReportedAngle;
}

InertialError non_positive_mass(Real m) {
  InertialError e;
  e.kind = InertialError::Kind::NonPositiveMass;
  e.mass = m;
  return e;
}

InertialError non_positive_moments(const Vec3& d) {
  InertialError e;
  e.kind = InertialError::Kind::NonPositivePrincipalInertia;
  e.moments = {d[0], d[1], d[2]};
  return e;
}

// The shortest-arc rotation taking +y onto axis k: how the primitive's own
// axis is turned onto the scene's.
Quat primitive_axis_rotation(std::uint64_t k) {
  const Vec3 y = Vec3::UnitY();
  Vec3 e = Vec3::Zero();
  e[std::min<std::uint64_t>(k, 2)] = 1;
  const Vec3 c = y.cross(e);
  if (k == 1 || c.squaredNorm() <= std::ldexp(Real(1), -46)) return Quat::Identity();
  return Quat(Eigen::AngleAxis<Real>(std::acos(e.dot(y)), c.normalized()));
}

bool uses_primitive_axis(bsd::ShapeType s) {
  return s == bsd::ShapeType::Plane || s == bsd::ShapeType::Capsule ||
         s == bsd::ShapeType::Cylinder || s == bsd::ShapeType::InfinitePlane;
}

struct UnitInertia {
  std::optional<Quat> orientation;
  std::optional<Vec3> center;
  Vec3 unit_moments = Vec3::Zero();
};

struct MeshRef {
  const MeshSourceRecord* source = nullptr;
  Vec3 scale = Vec3::Ones();
  bool unit = true;
};

MeshRef find_mesh(const bsd::Geometry& g, const MeshModelSet& meshes) {
  if (!g.mesh) fail_compile("mesh path is not specified");
  auto found = meshes.find_by_name(*g.mesh);
  if (!found) {
    std::string text = "mesh asset not found: ";
    kavel_utils::append_debug_str(text, found.error());
    fail_compile(std::move(text));
  }
  MeshRef r;
  r.source = found->source;
  if (g.mesh_scale) r.scale = r.scale.cwiseProduct(to_vec(*g.mesh_scale));
  if (r.source->scale) r.scale = r.scale.cwiseProduct(to_vec(*r.source->scale));
  r.unit = (r.scale - Vec3::Ones()).cwiseAbs().maxCoeff() <= Real(1e-6);
  return r;
}

template <class F>
void for_each_triangle(std::span<const std::uint64_t> ids, const MeshModelSet& meshes,
                       const Vec3& s, bool unit, F&& f) {
  for (std::uint64_t id : ids) {
    const CanonicalMesh& m = meshes.canonical(id);
    const auto& tris = m.triangle_list();
    auto vertex = [&](std::uint32_t i) {
      kavel_utils::check_index(i, m.vertices.size(), "canonical mesh vertex");
      const Vec3 v(m.vertices[i][0], m.vertices[i][1], m.vertices[i][2]);
      return unit ? v : Vec3(v.cwiseProduct(s));
    };
    f(id, std::span(tris.data(), tris.size()), vertex, m);
  }
}

UnitInertia mesh_unit_inertia(std::span<const std::uint64_t> ids, const MeshModelSet& meshes,
                              const Vec3& s, bool unit) {
  Real V = 0;
  Vec3 F = Vec3::Zero();
  Mat3 T = Mat3::Zero();
  for_each_triangle(ids, meshes, s, unit, [&](auto, auto tris, auto vertex, const auto&) {
    for (const auto& t : tris) {
      const Vec3 a = vertex(t[0]), b = vertex(t[1]), c = vertex(t[2]);
      const Real G = a.dot(b.cross(c)) / 6;
      V += G;
      F += G * (a + b + c) / 4;
      T += G * ka::tetrahedron_unit_inertia({Vec3::Zero(), a, b, c});
    }
  });
  UnitInertia u;
  if (V == 0) return u;
  const Vec3 C = F / V;
  const Mat3 about_c = T / V - parallel_axis(C);
  const ka::PrincipalAxes ax = ka::principal_inertia_axes(about_c);
  if (reportable(ax.rotation)) u.orientation = ax.rotation;
  if (C.cwiseAbs().maxCoeff() >= Real(1e-5)) u.center = C;
  u.unit_moments = ax.moments;
  return u;
}

bool moments_usable(const Vec3& m) {
  if (!m.allFinite() || !(m.minCoeff() > 0)) return false;
  const Real t = Real(1e-6) * m.maxCoeff();
  return m[0] + m[1] >= m[2] - t && m[0] + m[2] >= m[1] - t && m[1] + m[2] >= m[0] - t;
}

UnitInertia shape_unit_inertia(const bsd::Geometry& g, const MeshModelSet& meshes) {
  UnitInertia u;
  if (g.shape == bsd::ShapeType::Mesh || g.shape == bsd::ShapeType::Sdf) {
    const MeshRef r = find_mesh(g, meshes);
    const auto& ids = r.source->canonical_ids;
    u = mesh_unit_inertia(ids, meshes, r.scale, r.unit);
    if (!mesh_volume(ids, meshes, r.scale, r.unit).usable || !moments_usable(u.unit_moments)) {
      u = UnitInertia{};
      u.unit_moments = Vec3::Constant(Real(0.004));
    }
    if (r.source->rotation) {
      const Quat q = to_quat(*r.source->rotation);
      u.orientation = q * u.orientation.value_or(Quat::Identity());
      u.center = q * u.center.value_or(Vec3::Zero());
    }
    if (r.source->position)
      u.center = to_vec(*r.source->position) + u.center.value_or(Vec3::Zero());
    return u;
  }
  if (auto err = shape_size_error(g.shape, g.size, false)) fail_compile(*err);
  const auto m = primitive_unit_moments(g.shape, g.size);
  u.unit_moments = Vec3(m[0], m[1], m[2]);
  return u;
}

Real shape_volume(const bsd::Geometry& g) {
  if (auto err = shape_size_error(g.shape, g.size, false)) fail_compile(*err);
  return primitive_volume(g.shape, g.size);
}

struct GeometryEntry {
  PrincipalInertia inertia;
  Quat rotation;
  Vec3 translation;
};

// The combined unit inertia and total mass of the entries, in the link frame.
std::pair<UnitInertia, Real> combine_principal_inertias(std::span<const GeometryEntry> entries) {
  ka::MassProperties acc;
  for (const GeometryEntry& e : entries) {
    const Real m = e.inertia.mass;
    if (m == 0) continue;
    const Mat3 D = e.inertia.principal_moments.asDiagonal();
    Mat3 I = D;
    if (e.inertia.orientation) {
      const Mat3 R = e.inertia.orientation->toRotationMatrix();
      I = R * D * R.transpose();
    }
    const Vec3 c = e.inertia.center_of_mass;
    if (!c.isZero(0)) I += m * parallel_axis(c);
    ka::MassProperties p;
    p.centre = c;
    p.tensor = I;
    p.mass = m;
    p.transform(e.rotation, e.translation);
    acc.add(p);
  }
  UnitInertia u;
  if (entries.empty()) {
    u.unit_moments = Vec3::Constant(Real(0.1));
    return {u, 1};
  }
  const Real M = acc.mass;
  const Vec3 C = acc.centre;
  Mat3 I = acc.tensor;
  if (!C.isZero(0)) I -= M * parallel_axis(C);
  const ka::PrincipalAxes ax = ka::principal_inertia_axes(I);
  if (reportable(ax.rotation)) u.orientation = ax.rotation;
  if (C.cwiseAbs().maxCoeff() >= Real(1e-6)) u.center = C;
  u.unit_moments = ax.moments / M;
  return {u, M};
}

std::string authored_components(const bsd::Inertia& in) {
  std::string out;
  auto add = [&](bool present, const char* name) {
    if (!present) return;
    if (!out.empty()) out += ", ";
    out += name;
  };
  add(in.pos.has_value(), "pos");
  add(in.orientation.has_value(), "orientation");
  add(in.diag_inertia.has_value(), "diag_inertia");
  return out;
}

std::expected<std::optional<GeometryEntry>, InertialError> geometry_entry(
    const bsd::Geometry& g, std::uint64_t axis, const MeshModelSet& meshes) {
  const bsd::Inertia& in = g.inertial;
  const bool any_authored = in.pos || in.orientation || in.diag_inertia;
  if (in.mass && *in.mass == 0 && any_authored) {
    return std::unexpected(InertialError::message(
        "zero mass cannot be combined with authored inertial component(s): " +
        authored_components(in)));
  }
  Real m = 0;
  if (in.mass) {
    if (*in.mass == 0) return std::optional<GeometryEntry>{};
    m = *in.mass;
  } else {
    const Real d = g.physics_material.density;
    if (!std::isfinite(d))
      return std::unexpected(InertialError::message("Geometry density must be finite"));
    if (d < 0)
      return std::unexpected(InertialError::message("Geometry density must be non-negative"));
    if (d == 0) {
      if (any_authored) {
        return std::unexpected(
            InertialError::message("authored Geometry inertia requires positive mass"));
      }
      return std::optional<GeometryEntry>{};
    }
    if (g.shape == bsd::ShapeType::Mesh || g.shape == bsd::ShapeType::Sdf) {
      const MeshRef r = find_mesh(g, meshes);
      const MeshVolume v = mesh_volume(r.source->canonical_ids, meshes, r.scale, r.unit);
      m = v.usable ? d * v.volume : Real(1);
    } else {
      m = d * shape_volume(g);
    }
  }
  if (!std::isfinite(m)) return std::unexpected(InertialError::message("mass must be finite"));
  if (m <= 0) return std::unexpected(non_positive_mass(m));

  std::optional<UnitInertia> S;
  if (!(in.pos && in.diag_inertia)) S = shape_unit_inertia(g, meshes);
  std::optional<Quat> Q;
  if (uses_primitive_axis(g.shape)) Q = primitive_axis_rotation(axis);

  PrincipalInertia p;
  p.mass = m;
  if (in.pos) {
    p.center_of_mass = to_vec(*in.pos);
  } else {
    const Vec3 c = S->center.value_or(Vec3::Zero());
    p.center_of_mass = Q ? Vec3(*Q * c) : c;
  }
  if (in.diag_inertia) {
    p.principal_moments = to_vec(*in.diag_inertia);
    if (in.orientation) p.orientation = to_quat(*in.orientation);
  } else {
    if (!S) kavel_utils::fatal("shape inertia is required for missing principal moments");
    p.principal_moments = m * S->unit_moments;
    if (in.orientation) {
      p.orientation = to_quat(*in.orientation);
    } else {
      const Quat o = S->orientation.value_or(Quat::Identity());
      p.orientation = Q ? Quat(*Q * o) : o;
    }
  }
  if (auto v = validate_principal_inertia(p, false); !v) return std::unexpected(v.error());
  return GeometryEntry{p, to_quat(g.orientation), to_vec(g.position)};
}

}  // namespace

LinkInertia transform_link_inertia(const LinkInertia& in, const Mat3& R, const Vec3& t) {
  const Real m = in.mass;
  const Vec3 hR = R * in.first_moment();
  const Mat3 I = R * in.rotational() * R.transpose() + m * parallel_axis(t) +
                 2 * t.dot(hR) * Mat3::Identity() - t * hR.transpose() - hR * t.transpose();
  LinkInertia out;
  out.inertia = {I(0, 0), I(0, 1), I(0, 2), I(1, 1), I(1, 2), I(2, 2)};
  out.mass = m;
  const Vec3 h = hR + m * t;
  out.h = {h[0], h[1], h[2]};
  return out;
}

LinkInertia add_link_inertia(const LinkInertia& a, const LinkInertia& b) {
  LinkInertia out;
  for (int i = 0; i < 6; ++i) out.inertia[i] = a.inertia[i] + b.inertia[i];
  out.mass = a.mass + b.mass;
  for (int i = 0; i < 3; ++i) out.h[i] = a.h[i] + b.h[i];
  return out;
}

LinkInertia sub_link_inertia(const LinkInertia& a, const LinkInertia& b) {
  LinkInertia out;
  for (int i = 0; i < 6; ++i) out.inertia[i] = a.inertia[i] - b.inertia[i];
  out.mass = a.mass - b.mass;
  for (int i = 0; i < 3; ++i) out.h[i] = a.h[i] - b.h[i];
  return out;
}

Vec3 link_center_of_mass(const LinkInertia& in) {
  if (std::fabs(in.mass) < Real(1.1920929e-7)) return Vec3::Zero();
  return in.first_moment() / in.mass;
}

std::string InertialError::to_string() const {
  switch (kind) {
    case Kind::NonPositiveMass:
      return "non-positive mass " + kavel_utils::display_number(mass);
    case Kind::NonPositivePrincipalInertia:
      return fmt::format(
          "non-positive principal inertia [[{}, {}, {}]]", kavel_utils::debug_number(moments[0]),
          kavel_utils::debug_number(moments[1]), kavel_utils::debug_number(moments[2]));
    case Kind::Message:
      return text;
    case Kind::GeometryError:
      return fmt::format("Geometry index {} ({}): {}", geom_index,
                         geom_name ? *geom_name : std::string("<unnamed>"),
                         inner ? inner->to_string() : std::string());
  }
  return text;
}

std::expected<void, InertialError> validate_principal_inertia(const PrincipalInertia& p,
                                                              bool allow_zero_mass) {
  auto msg = [](const char* t) { return std::unexpected(InertialError::message(t)); };
  if (!std::isfinite(p.mass)) return msg("mass must be finite");
  if (p.mass < 0 || (p.mass == 0 && !allow_zero_mass))
    return std::unexpected(non_positive_mass(p.mass));
  if (!all_finite(p.center_of_mass)) return msg("center of mass must be finite");
  if (p.orientation) {
    if (!p.orientation->coeffs().allFinite()) return msg("principal orientation must be finite");
    if (!(std::fabs(p.orientation->coeffs().norm() - 1) < Real(1e-6))) {
      return msg("principal orientation must be a valid unit quaternion");
    }
  }
  const Vec3& d = p.principal_moments;
  if (!all_finite(d)) return msg("principal moments must be finite");
  if (d[0] == 0 && d[1] == 0 && d[2] == 0) {
    if (p.mass > 0) return std::unexpected(non_positive_moments(d));
    return {};
  }
  if (!(d.minCoeff() > 0)) return std::unexpected(non_positive_moments(d));
  const Real t = Real(1e-6) * d.maxCoeff();
  if (!(d[0] + d[1] >= d[2] - t && d[0] + d[2] >= d[1] - t && d[1] + d[2] >= d[0] - t)) {
    return msg("principal moments must satisfy triangle inequalities");
  }
  return {};
}

MeshVolume mesh_volume(std::span<const std::uint64_t> ids, const MeshModelSet& meshes,
                       const Vec3& s, bool unit) {
  Real V = 0;
  constexpr Real big = std::numeric_limits<Real>::infinity();
  Vec3 lo = Vec3::Constant(big), hi = Vec3::Constant(-big);
  bool any = false;
  for_each_triangle(ids, meshes, s, unit, [&](auto, auto tris, auto vertex, const auto& m) {
    Real signed_volume = 0;
    for (const auto& t : tris) {
      const Vec3 a = vertex(t[0]), b = vertex(t[1]), c = vertex(t[2]);
      signed_volume += a.dot(b.cross(c)) / 6;
    }
    V += std::fabs(signed_volume);
    for (std::uint32_t i = 0; i < m.vertices.size(); ++i) {
      const Vec3 v = vertex(i);
      lo = lo.cwiseMin(v);
      hi = hi.cwiseMax(v);
      any = true;
    }
  });
  MeshVolume out{false, V};
  if (!any || !std::isfinite(V) || !(V > 0)) return out;
  const Vec3 ext = hi - lo;
  if (!lo.allFinite() || !hi.allFinite() || !ext.allFinite()) return out;
  const Real e = std::max<Real>(ext.maxCoeff(), 0);
  if (e == 0 || std::isinf(e)) return out;
  out.usable = V > e * e * e * Real(1e-8);
  return out;
}

std::expected<LinkInertia, InertialError> compute_link_inertia(const bsd::Inertia& authored,
                                                               std::span<const bsd::Geometry> geoms,
                                                               std::uint64_t axis,
                                                               const MeshModelSet& meshes) {
  PrincipalInertia rec;
  if (authored.mass && authored.pos && authored.diag_inertia) {
    if (authored.orientation) rec.orientation = to_quat(*authored.orientation);
    rec.mass = *authored.mass;
    rec.center_of_mass = to_vec(*authored.pos);
    rec.principal_moments = to_vec(*authored.diag_inertia);
  } else {
    std::vector<GeometryEntry> entries;
    for (std::size_t i = 0; i < geoms.size(); ++i) {
      auto e = geometry_entry(geoms[i], axis, meshes);
      if (!e) {
        InertialError wrapped;
        wrapped.kind = InertialError::Kind::GeometryError;
        wrapped.geom_name = geoms[i].name;
        wrapped.geom_index = i;
        wrapped.inner = std::make_shared<InertialError>(std::move(e.error()));
        return std::unexpected(std::move(wrapped));
      }
      if (*e) entries.push_back(**e);
    }
    if (!entries.empty()) {
      auto [u, M] = combine_principal_inertias(entries);
      rec.orientation = u.orientation;
      rec.mass = M;
      rec.center_of_mass = u.center.value_or(Vec3::Zero());
      rec.principal_moments = M * u.unit_moments;
      if (auto v = validate_principal_inertia(rec, false); !v) return std::unexpected(v.error());
    }
    if (authored.mass) rec.mass = *authored.mass;
    if (authored.pos) rec.center_of_mass = to_vec(*authored.pos);
    if (authored.diag_inertia) {
      rec.principal_moments = to_vec(*authored.diag_inertia);
      rec.orientation.reset();
      if (authored.orientation) rec.orientation = to_quat(*authored.orientation);
    } else if (authored.orientation) {
      rec.orientation = to_quat(*authored.orientation);
    }
  }
  if (auto v = validate_principal_inertia(rec, true); !v) return std::unexpected(v.error());
  const Mat3 R = rec.orientation ? rec.orientation->toRotationMatrix() : Mat3::Identity();
  const Mat3 I = R * Mat3(rec.principal_moments.asDiagonal()) * R.transpose() +
                 rec.mass * parallel_axis(rec.center_of_mass);
  return LinkInertia::from(rec.mass, rec.center_of_mass, I);
}

}  // namespace kavelune_hl
