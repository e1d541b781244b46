// Element converters of the body tree: inertials, joints, geoms, sites,
// cameras and lights.

#include <Eigen/Eigenvalues>
#include <cmath>
#include <limits>

#include "kavel-log/log.h"
#include "kavel-utils/text.h"
#include "mjcf-parser/lists.h"
#include "mjcf2kvx/convert.h"

namespace mjcf2kvx {

namespace {

bsd::Vec3f vec3(const std::optional<mj::Vec3>& v, std::array<float, 3> fallback = {}) {
  const auto a = v ? *v : fallback;
  return bsd::Vec3f{{a[0], a[1], a[2]}};
}

constexpr std::array<float, 4> kDefaultColor{0.5f, 0.5f, 0.5f, 1.0f};

Result<void> check_color(const std::array<float, 4>& c) {
  for (float v : c) {
    if (!(v >= 0.0f && v <= 1.0f)) {
      std::string out = "Color must be in the range 0.0..=1.0:[";
      for (std::size_t i = 0; i < 4; ++i) {
        if (i) out += ", ";
        out += kavel_utils::debug_number(c[i]);
      }
      return std::unexpected(out + "]");
    }
  }
  return {};
}

std::array<float, 3> size3(const std::optional<std::vector<float>>& size,
                           std::array<float, 3> start) {
  // More than three numbers are refused by the front end's checks.
  if (size)
    for (std::size_t i = 0; i < size->size() && i < 3; ++i) start[i] = (*size)[i];
  return start;
}

}  // namespace

Result<bsd::Inertia> compile_inertial(const mj::Inertia& in, const MjcfCompileSettings& s) {
  bsd::Inertia out;
  out.pos = bsd::Vec3f{{in.pos[0], in.pos[1], in.pos[2]}};
  out.mass = in.mass;
  if (in.diag_inertia) {
    const auto& d = *in.diag_inertia;
    out.diag_inertia = bsd::Vec3f{{d[0], d[1], d[2]}};
    auto q = resolve_orientation(orientation_of(in), s);
    if (!q) return std::unexpected(std::move(q.error()));
    out.orientation = *q;
    return out;
  }
  if (!in.full_inertia) return std::unexpected("inertia missing: " + in.info);
  const auto& f = *in.full_inertia;  // ixx iyy izz ixy ixz iyz
  Eigen::Matrix3d m;
  m << f[0], f[3], f[4], f[3], f[1], f[5], f[4], f[5], f[2];
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(m);
  const Eigen::Vector3d ev = es.eigenvalues();
  const std::array<float, 3> values{static_cast<float>(ev[0]), static_cast<float>(ev[1]),
                                    static_cast<float>(ev[2])};
  if (!(values[0] > 0.0f && values[1] > 0.0f && values[2] > 0.0f)) {
    return std::unexpected("the inertia has non-positive eigenvalues:[" +
                           kavel_utils::debug_number(values[0]) + ", " +
                           kavel_utils::debug_number(values[1]) + ", " +
                           kavel_utils::debug_number(values[2]) + "] " + in.info);
  }
  Eigen::Matrix3d axes = es.eigenvectors();
  // The principal axes as a proper rotation.
  if (axes.determinant() < 0.0) axes.col(2) = -axes.col(2);
  Eigen::Quaterniond q(axes);
  q.normalize();
  out.diag_inertia = bsd::Vec3f{{values[0], values[1], values[2]}};
  out.orientation = bsd::Quatf{{static_cast<float>(q.x()), static_cast<float>(q.y()),
                                static_cast<float>(q.z()), static_cast<float>(q.w())}};
  return out;
}

Result<bsd::Joint> compile_joint(const mj::Joint& j, const MjcfCompileSettings& s) {
  const mj::JointType type = j.type_.value_or(mj::JointType::Hinge);
  if (type == mj::JointType::Free)
    return std::unexpected(
        "MJCF Free joint should be handled at Body level, not converted to "
        "JointType");
  const bool angular = type != mj::JointType::Slide;
  const float scale = angular && s.angle == mj::Angle::Degree ? kDegToRad : 1.0f;
  bsd::Joint out;
  out.name = j.name;
  out.type_ = type == mj::JointType::Slide  ? bsd::JointType::Slide
              : type == mj::JointType::Ball ? bsd::JointType::Ball
                                            : bsd::JointType::Revolute;
  out.axis = vec3(j.axis, {0.0f, 0.0f, 1.0f});
  out.ref_ = j.ref_.value_or(0.0f) * scale;
  out.margin = j.margin.value_or(0.0f);
  out.friction_loss = j.frictionloss.value_or(0.0f);
  out.armature = j.armature.value_or(0.0f);
  out.pos = vec3(j.pos);

  // Spring first: its failures are reported before the limit's.
  std::optional<bsd::SpringDampCoeff> coeff;
  if (j.springdamper) {
    const float t = (*j.springdamper)[0], r = (*j.springdamper)[1];
    coeff = bsd::SpringDampCoeff{
        bsd::SpringDampCoeff::FrequencyDampingRatio{bsd::FrequencyDampingRatio{1.0f / (t * r), r}}};
  } else {
    auto spring = spring_damper_from(j.stiffness, j.damping);
    if (!spring) return std::unexpected(std::move(spring.error()));
    if (*spring) coeff = bsd::SpringDampCoeff{bsd::SpringDampCoeff::StiffnessDamping{**spring}};
  }
  if (coeff) out.spring_damper = bsd::SpringDamper{*coeff, j.springref.value_or(0.0f) * scale};

  if (j.hard_limit.value_or(false)) {
    std::array<float, 2> br{0.0f, 0.0f};
    if (j.solreflimit)
      for (std::size_t i = 0; i < j.solreflimit->size() && i < 2; ++i) br[i] = (*j.solreflimit)[i];
    if (!(br[0] >= 0.0f && br[1] >= 0.0f))
      return std::unexpected("bounce and erp can not be negative");
    out.limit_force = bsd::ConstraintForceModel{bsd::ConstraintForceModel::Hard{br[0], br[1]}};
  } else {
    auto is = impedance_spring_from(j.solreflimit, j.solimplimit);
    if (!is) return std::unexpected(std::move(is.error()));
    out.limit_force = bsd::ConstraintForceModel{bsd::ConstraintForceModel::Impedance{*is}};
  }

  // A range limits under autolimits, or when `limited` is true; an author's
  // explicit limited="false" leaves the joint free whatever autolimits says.
  const mj::LimitedType limited = j.limited.value_or(mj::LimitedType::Auto);
  const bool is_limited = j.range && (limited == mj::LimitedType::True ||
                                      (limited == mj::LimitedType::Auto && s.auto_limits));
  if (is_limited) {
    const float lo = (*j.range)[0] * scale, hi = (*j.range)[1] * scale;
    if (!(hi >= lo))
      return std::unexpected("Range lower bound must be less than or equal to upper bound");
    out.pos_limit = bsd::Range{lo, hi};
  }

  auto friction_imp = solimp_or_default(j.solimpfriction);
  if (!friction_imp) return std::unexpected(std::move(friction_imp.error()));
  const auto fr = mj::solref_or_default(j.solreffriction);
  out.friction_damping =
      bsd::ImpedanceDamping{fr[0] > 0.0f && fr[1] > 0.0f ? 2.0f / fr[0] : -fr[1], friction_imp->d0};

  auto afl =
      resolve_limited_range(j.actuatorfrclimited, j.actuatorfrcrange, s.auto_limits, "actuatorfrc");
  if (!afl) return std::unexpected(std::move(afl.error()));
  out.actuator_force_limit = *afl;
  return out;
}

Result<bsd::Geometry> compile_geom(const mj::Geom& g, const MjcfCompileSettings& s) {
  const mj::GeomType type = g.type_.value_or(mj::GeomType::Sphere);
  if (type == mj::GeomType::HField && !g.hfield)
    return std::unexpected("HField geometry must have a hfield attribute");
  if (type == mj::GeomType::Mesh && !g.mesh)
    return std::unexpected("Mesh geometry must have a mesh attribute");
  if (type == mj::GeomType::Sdf && !g.mesh)
    return std::unexpected("SDF geometry must have a mesh attribute");

  bsd::Geometry out;
  auto size = size3(g.size, {0.0f, 0.0f, 0.0f});
  if (g.fromto) {
    const auto& f = *g.fromto;
    const std::array<float, 3> d{f[3] - f[0], f[4] - f[1], f[5] - f[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    out.position = bsd::Vec3f{{(f[0] + f[3]) / 2.0f, (f[1] + f[4]) / 2.0f, (f[2] + f[5]) / 2.0f}};
    out.orientation =
        len > 0.0f ? rotation_arc_from_z({d[0] / len, d[1] / len, d[2] / len}) : bsd::Quatf{};
    if (type == mj::GeomType::Capsule || type == mj::GeomType::Cylinder) {
      size = {size[0], len / 2.0f, size[2]};
    } else if (type == mj::GeomType::Box || type == mj::GeomType::Ellipsoid) {
      size = {size[0], size[0], len / 2.0f};
    }
  } else {
    out.position = vec3(g.pos);
    auto q = resolve_orientation(orientation_of(g), s);
    if (!q) return std::unexpected(std::move(q.error()));
    out.orientation = *q;
  }
  out.size = size;

  const auto color = g.rgba ? *g.rgba : kDefaultColor;
  if (g.hard.value_or(false)) {
    out.physics_material.contact_model = bsd::ConstraintForceModel{
        bsd::ConstraintForceModel::Hard{g.bounciness.value_or(0.0f), g.erp.value_or(0.0f)}};
  } else {
    auto is = impedance_spring_from(g.solref, g.solimp);
    if (!is) return std::unexpected(std::move(is.error()));
    out.physics_material.contact_model =
        bsd::ConstraintForceModel{bsd::ConstraintForceModel::Impedance{*is}};
  }
  std::array<float, 3> friction{1.0f, 0.005f, 0.0001f};
  if (g.friction)
    for (std::size_t i = 0; i < g.friction->size() && i < 3; ++i) friction[i] = (*g.friction)[i];
  if (!(g.material && color == kDefaultColor)) {
    if (auto c = check_color(color); !c) return std::unexpected(std::move(c.error()));
    out.visual.color = bsd::Color{color};
  }

  switch (type) {
    case mj::GeomType::Plane: {
      const bool infinite = !g.size || !(size[0] >= 1e-6f) || !(size[1] >= 1e-6f);
      out.shape = infinite ? bsd::ShapeType::InfinitePlane : bsd::ShapeType::Plane;
      break;
    }
    case mj::GeomType::HField:
      out.shape = bsd::ShapeType::HField;
      break;
    case mj::GeomType::Sphere:
      out.shape = bsd::ShapeType::Sphere;
      break;
    case mj::GeomType::Capsule:
      out.shape = bsd::ShapeType::Capsule;
      break;
    case mj::GeomType::Cylinder:
      out.shape = bsd::ShapeType::Cylinder;
      break;
    case mj::GeomType::Box:
      out.shape = bsd::ShapeType::Box;
      break;
    case mj::GeomType::Ellipsoid:
      out.shape = bsd::ShapeType::Ellipsoid;
      break;
    case mj::GeomType::Mesh:
      out.shape = bsd::ShapeType::Mesh;
      break;
    case mj::GeomType::Sdf:
      out.shape = bsd::ShapeType::Sdf;
      break;
  }
  out.name = g.name;
  out.priority = g.priority.value_or(0);
  out.mesh = g.mesh;
  out.hfield = g.hfield;
  out.collision_mask = bsd::CollisionMask{g.contype.value_or(1), g.conaffinity.value_or(1)};
  out.visual.material = g.material;
  out.visual.group = g.group.value_or(0);
  out.inertial.mass = g.mass;
  out.physics_material.force_mix = g.solmix.value_or(1.0f);
  out.physics_material.density = g.density.value_or(1000.0f);
  out.physics_material.friction = friction;
  out.physics_material.condim = g.condim.value_or(3);
  out.margin = g.margin.value_or(0.0f);
  out.gap = g.gap.value_or(0.0f);
  return out;
}

Result<bsd::Site> compile_site(const mj::Site& site, const MjcfCompileSettings& s) {
  const auto color = site.rgba ? *site.rgba : kDefaultColor;
  if (auto c = check_color(color); !c) return std::unexpected(std::move(c.error()));
  auto q = resolve_orientation(orientation_of(site), s);
  if (!q) return std::unexpected(std::move(q.error()));
  bsd::Site out;
  out.name = site.name;
  out.position = vec3(site.pos);
  out.orientation = *q;
  switch (site.geom_type.value_or(mj::SiteType::Sphere)) {
    case mj::SiteType::Sphere:
      out.shape = bsd::SiteShape::Sphere;
      break;
    case mj::SiteType::Capsule:
      out.shape = bsd::SiteShape::Capsule;
      break;
    case mj::SiteType::Cylinder:
      out.shape = bsd::SiteShape::Cylinder;
      break;
    case mj::SiteType::Box:
      out.shape = bsd::SiteShape::Box;
      break;
  }
  out.group = site.group.value_or(0);
  out.material = site.material;
  out.rgba = bsd::Color{color};
  out.size = size3(site.size, {0.005f, 0.005f, 0.005f});
  out.from_to = site.from_to;
  return out;
}

Result<bsd::Camera> compile_camera(const mj::Camera& c, const MjcfCompileSettings& s) {
  auto q = resolve_orientation(orientation_of(c), s);
  if (!q) return std::unexpected(std::move(q.error()));
  bsd::Camera out;
  out.name = c.name;
  out.position = vec3(c.pos);
  out.orientation = *q;
  switch (c.mode.value_or(mj::TrackMode::Fixed)) {
    case mj::TrackMode::Fixed:
      out.position_track = bsd::PositionTrack::FixedLocal;
      out.rotation_track = bsd::RotationTrack::FixedLocal;
      break;
    case mj::TrackMode::TrackCom:
      KAVEL_WARN("mjcf2kvx::compile::body::camera",
                 "Camera mode 'trackcom' is not supported yet, fallback to 'track'");
      [[fallthrough]];
    case mj::TrackMode::Track:
      out.position_track = bsd::PositionTrack::FixedWorld;
      out.rotation_track = bsd::RotationTrack::FixedWorld;
      break;
    case mj::TrackMode::TargetBodyCom:
      KAVEL_WARN("mjcf2kvx::compile::body::camera",
                 "Camera mode 'targetbodycom' is not supported yet, fallback to 'targetbody'");
      [[fallthrough]];
    case mj::TrackMode::TargetBody:
      out.position_track = bsd::PositionTrack::FixedLocal;
      out.rotation_track = bsd::RotationTrack::LookAtLink;
      break;
  }
  out.track_target = c.target;
  out.orthographic = c.orthographic.value_or(false);
  out.fovy = c.fovy.value_or(45.0f);
  out.depth_only = c.depth_only.value_or(false);
  out.znear = c.znear.value_or(0.0f);
  out.zfar = c.zfar.value_or(0.0f);
  out.track_position_speed = c.track_pos_speed.value_or(0.0f);
  out.track_rotation_speed = c.track_rot_speed.value_or(0.0f);
  out.resolution_x = c.resolution ? (*c.resolution)[0] : 1;
  out.resolution_y = c.resolution ? (*c.resolution)[1] : 1;
  return out;
}

bsd::Light compile_light(const mj::Light& l) {
  const bool directional =
      l.light_type == mj::LightType::Directional || l.directional.value_or(false);
  float value;
  if (l.intensity && *l.intensity != 0.0f) {
    value = l.light_type == mj::LightType::Directional ? *l.intensity
                                                       : *l.intensity * 4.0f * 3.1415927f;
  } else {
    const float base = l.attenuation ? 1.0f / std::max((*l.attenuation)[0], 0.00001f) : 1.0f;
    value = base * (directional ? 10000.0f : 1000000.0f);
  }
  bsd::Light out;
  if (directional) {
    out.type_.value = bsd::LightType::Directional{bsd::DirectionalLightDesc{value}};
  } else if (l.light_type == mj::LightType::Point) {
    out.type_.value = bsd::LightType::Point{bsd::PointLightDesc{
        value, l.bulbradius.value_or(0.02f), l.range.value_or(10.0f), l.nearz.value_or(0.1f)}};
  } else {
    out.type_.value = bsd::LightType::Spot{
        bsd::SpotLightDesc{value, l.cutoff.value_or(45.0f), l.innerangle.value_or(35.0f),
                           l.range.value_or(10.0f), l.nearz.value_or(0.1f)}};
  }
  out.name = l.name;
  out.position = vec3(l.pos);
  out.direction = vec3(l.dir, {0.0f, 0.0f, -1.0f});
  out.color = l.diffuse ? *l.diffuse : std::array<float, 3>{0.7f, 0.7f, 0.7f};
  out.cast_shadows = l.castshadow.value_or(true);
  switch (l.mode.value_or(mj::TrackMode::Fixed)) {
    case mj::TrackMode::Fixed:
      out.mode.value = bsd::TrackMode::Fixed{};
      break;
    case mj::TrackMode::TrackCom:
      KAVEL_WARN("mjcf2kvx::compile::body::light",
                 "TrackCom not supported yet. falling back to Track");
      [[fallthrough]];
    case mj::TrackMode::Track:
      out.mode.value = bsd::TrackMode::Track{};
      break;
    case mj::TrackMode::TargetBodyCom:
      KAVEL_WARN("mjcf2kvx::compile::body::light",
                 "TargetBodyCom not supported yet. falling back to TargetBody");
      [[fallthrough]];
    case mj::TrackMode::TargetBody:
      out.mode.value = bsd::TrackMode::TargetBody{l.target.value_or(std::string())};
      break;
  }
  return out;
}

}  // namespace mjcf2kvx
