// The sections beside the body tree that name its joints and bodies: fixed
// tendons, actuators and equality constraints.

#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

#include "kavel-log/log.h"
#include "kavel-utils/text.h"
#include "mjcf-parser/defaults.h"
#include "mjcf-parser/lists.h"
#include "mjcf2kvx/sections.h"

namespace mjcf2kvx {

namespace {

constexpr const char* kActuatorLog = "mjcf2kvx::compile::actuator";

bsd::ImpedanceDamping friction_damping(const std::optional<std::vector<float>>& solref,
                                       const bsd::Impedance& imp) {
  const auto fr = mj::solref_or_default(solref);
  return {fr[0] > 0.0f && fr[1] > 0.0f ? 2.0f / fr[0] : -fr[1], imp.d0};
}

Result<bsd::JointTendon> compile_fixed_tendon(const mj::Fixed& t, const MjcfCompileSettings& s) {
  bsd::JointTendon out;
  out.name = t.name;
  for (const auto& j : t.joint) out.joints.push_back({j.joint, j.coef});
  auto limit_force = impedance_spring_from(t.solreflimit, t.solimplimit);
  if (!limit_force) return std::unexpected(std::move(limit_force.error()));
  out.limit_force = *limit_force;
  auto spring = spring_damper_from(t.stiffness, t.damping);
  if (!spring) return std::unexpected(std::move(spring.error()));
  out.spring = *spring;
  const auto& sl = t.springlength;
  if (sl.size() == 1) {
    out.spring_length.value = bsd::SpringLengthType::Fixed{sl[0]};
  } else if (sl.size() >= 2) {
    if (!(sl[1] >= sl[0])) return std::unexpected(range_order_message(sl[0], sl[1]));
    out.spring_length.value = bsd::SpringLengthType::Range{bsd::Range{sl[0], sl[1]}};
  }
  auto fimp = solimp_or_default(t.solimpfriction);
  if (!fimp) return std::unexpected(std::move(fimp.error()));
  out.frictionloss = t.frictionloss.value_or(0.0f);
  out.friction_damping = friction_damping(t.solreffriction, *fimp);
  auto limit = resolve_limited_range(t.limited, t.range, s.auto_limits, "");
  if (!limit) return std::unexpected(std::move(limit.error()));
  out.limit = *limit;
  return out;
}

std::array<float, 6> gear_of(const std::optional<std::vector<float>>& gear) {
  std::array<float, 6> out{1, 0, 0, 0, 0, 0};
  if (gear)
    for (std::size_t i = 0; i < gear->size() && i < 6; ++i) out[i] = (*gear)[i];
  return out;
}

std::string shown_name(const mj::OptText& name) {
  return name.value_or("<unnamed>");
}

template <class A>
std::optional<bsd::ActuatorTarget> target_of(const A& a, const ActuatorTables& t) {
  if (a.joint) {
    if (t.floating_bases.contains(*a.joint))
      return bsd::ActuatorTarget{bsd::ActuatorTarget::FloatingBase{*a.joint}};
    return bsd::ActuatorTarget{bsd::ActuatorTarget::Joint{*a.joint}};
  }
  if (a.tendon) return bsd::ActuatorTarget{bsd::ActuatorTarget::Tendon{*a.tendon}};
  return std::nullopt;
}

// The parts every kind shares: ranges and gear.
template <class A>
Result<bsd::Actuator> common_parts(const A& a, const MjcfCompileSettings& s,
                                   std::optional<mj::Vec2> ctrlrange) {
  bsd::Actuator out;
  out.name = a.name;
  auto ctrl = resolve_limited_range(a.ctrllimited, ctrlrange, s.auto_limits, "ctrl");
  if (!ctrl) return std::unexpected(std::move(ctrl.error()));
  auto force = resolve_limited_range(a.forcelimited, a.forcerange, s.auto_limits, "force");
  if (!force) return std::unexpected(std::move(force.error()));
  out.ctrlrange = *ctrl;
  out.forcerange = *force;
  out.gear = gear_of(a.gear);
  return out;
}

using Converted = Result<std::optional<bsd::Actuator>>;

Converted skip(const char* kind, const mj::OptText& name) {
  KAVEL_WARN(kActuatorLog,
             "Ignored {} actuator:{} with unsupport transmission types: jointinparent, site, "
             "refsite, body",
             kind, shown_name(name));
  return std::nullopt;
}

Converted convert(const mj::Motor& a, const ActuatorTables& t, const MjcfCompileSettings& s) {
  auto target = target_of(a, t);
  if (!target) return skip("motor", a.name);
  auto out = common_parts(a, s, a.ctrlrange);
  if (!out) return std::unexpected(std::move(out.error()));
  out->target = *target;
  out->actuator_type.value = bsd::ActuatorType::Motor{};
  return std::move(*out);
}

Converted convert(const mj::Velocity& a, const ActuatorTables& t, const MjcfCompileSettings& s) {
  auto target = target_of(a, t);
  if (!target) return skip("velocity", a.name);
  auto out = common_parts(a, s, a.ctrlrange);
  if (!out) return std::unexpected(std::move(out.error()));
  out->target = *target;
  out->actuator_type.value = bsd::ActuatorType::Velocity{a.kv.value_or(1.0f)};
  return std::move(*out);
}

Converted convert(const mj::Adhesion& a, const ActuatorTables&, const MjcfCompileSettings& s) {
  if (!a.body)
    return std::unexpected("adhesion actuator " + shown_name(a.name) + " must name a body " +
                           a.info);
  auto out = common_parts(a, s, a.ctrlrange);
  if (!out) return std::unexpected(std::move(out.error()));
  out->target.value = bsd::ActuatorTarget::Link{*a.body};
  out->actuator_type.value = bsd::ActuatorType::Adhesion{a.gain.value_or(1.0f)};
  return std::move(*out);
}

Converted convert(const mj::Position& a, const ActuatorTables& t, const MjcfCompileSettings& s) {
  const std::string name = shown_name(a.name);
  bsd::PositionParam p;
  auto valid = [](float v) { return std::isfinite(v) && !(v < 0.0f); };
  if (a.kv) {
    if (!valid(*a.kv))
      return std::unexpected("Position actuator " + name +
                             " has invalid kv: " + kavel_utils::debug_number(*a.kv));
    p.damping_value = *a.kv;
  } else if (a.dampratio) {
    if (!valid(*a.dampratio))
      return std::unexpected("Position actuator " + name +
                             " has invalid dampratio: " + kavel_utils::debug_number(*a.dampratio));
    p.damping_type = bsd::DampingType::Dampratio;
    p.damping_value = *a.dampratio;
  }
  const auto gear = gear_of(a.gear);
  if (p.damping_type == bsd::DampingType::Dampratio) {
    if (!std::isfinite(gear[0]) || gear[0] == 0.0f)
      return std::unexpected("Position actuator " + name +
                             " with dampratio requires non-zero finite gear[0]");
    if (!a.joint && a.tendon)
      return std::unexpected("Position actuator " + name +
                             " with dampratio cannot be attached to tendon " + *a.tendon + " yet");
    if (a.joint && t.floating_bases.contains(*a.joint))
      return std::unexpected("Position actuator " + name +
                             " with dampratio cannot be attached to free joint " + *a.joint +
                             " (multi-DoF joints require explicit kv)");
    if (a.joint && t.ball_joints.contains(*a.joint))
      return std::unexpected("Position actuator " + name +
                             " with dampratio cannot be attached to ball joint " + *a.joint +
                             " (multi-DoF joints require explicit kv)");
  }
  auto target = target_of(a, t);
  if (!target) {
    KAVEL_WARN(kActuatorLog,
               "Ignored position actuator: {} with unsupported transmission types: "
               "jointinparent, site, refsite, body",
               name);
    return std::nullopt;
  }
  std::optional<mj::Vec2> ctrlrange = a.ctrlrange;
  if (!ctrlrange && a.inheritrange) {
    const bsd::Range* r = nullptr;
    if (a.joint) {
      if (auto it = t.joint_limits.find(*a.joint); it != t.joint_limits.end()) r = &it->second;
    } else if (a.tendon) {
      if (auto it = t.tendon_limits.find(*a.tendon); it != t.tendon_limits.end()) r = &it->second;
    }
    if (r) {
      const float mid = (r->lower + r->upper) / 2.0f;
      const float half = (r->upper - r->lower) / 2.0f * *a.inheritrange;
      ctrlrange = mj::Vec2{mid - half, mid + half};
    }
  }
  auto out = common_parts(a, s, ctrlrange);
  if (!out) return std::unexpected(std::move(out.error()));
  p.kp = a.kp.value_or(1.0f);
  p.timeconst = a.timeconst.value_or(0.0f);
  out->target = *target;
  out->actuator_type.value = bsd::ActuatorType::Position{p};
  return std::move(*out);
}

Converted convert(const mj::General& a, const ActuatorTables& t, const MjcfCompileSettings& s) {
  const std::string name = shown_name(a.name);
  bsd::GeneralParam g;
  auto unsupported = [&](const char* what, bool muscle) -> Converted {
    const char* kind = muscle ? "Muscle" : "User";
    KAVEL_WARN(kActuatorLog, "{} {} is not supported yet, will be ignored", kind, what);
    KAVEL_WARN(kActuatorLog, "Ignored general actuator:{} with unsupported {}:{}", name, what,
               kind);
    return std::nullopt;
  };
  switch (a.dyntype.value_or(mj::DynType::None)) {
    case mj::DynType::None:
      g.dyntype = bsd::DynType::None_;
      break;
    case mj::DynType::Integrator:
      g.dyntype = bsd::DynType::Integrator;
      break;
    case mj::DynType::Filter:
      g.dyntype = bsd::DynType::Filter;
      break;
    case mj::DynType::FilterExact:
      g.dyntype = bsd::DynType::FilterExact;
      break;
    case mj::DynType::Muscle:
      return unsupported("dyntype", true);
    case mj::DynType::User:
      return unsupported("dyntype", false);
  }
  switch (a.gaintype.value_or(mj::GainType::Fixed)) {
    case mj::GainType::Fixed:
      g.gain = bsd::GainType::Fixed;
      break;
    case mj::GainType::Affine:
      g.gain = bsd::GainType::Affine;
      break;
    case mj::GainType::Muscle:
      return unsupported("gaintype", true);
    case mj::GainType::User:
      return unsupported("gaintype", false);
  }
  switch (a.biastype.value_or(mj::BiasType::None)) {
    case mj::BiasType::None:
      g.bias = bsd::BiasType::None_;
      break;
    case mj::BiasType::Affine:
      g.bias = bsd::BiasType::Affine;
      break;
    case mj::BiasType::Muscle:
      return unsupported("biastype", true);
    case mj::BiasType::User:
      return unsupported("biastype", false);
  }
  auto first3 = [](const std::optional<std::vector<float>>& v, float first) {
    std::vector<float> out{first, 0.0f, 0.0f};
    if (v)
      for (std::size_t i = 0; i < v->size() && i < 3; ++i) out[i] = (*v)[i];
    return out;
  };
  g.dynprm = first3(a.dynprm, 1.0f);
  g.gainprm = first3(a.gainprm, 1.0f);
  g.biasprm = first3(a.biasprm, 0.0f);
  if (g.dynprm[0] <= 0.0f) return std::unexpected("dynprm[0] must be positive");
  auto act = resolve_limited_range(a.actlimited, a.actrange, s.auto_limits, "act");
  if (!act) return std::unexpected(std::move(act.error()));
  g.actrange = *act;
  g.actearly = a.actearly.value_or(false);
  auto target = target_of(a, t);
  if (!target) return skip("general", a.name);
  auto out = common_parts(a, s, a.ctrlrange);
  if (!out) return std::unexpected(std::move(out.error()));
  out->target = *target;
  out->actuator_type.value = bsd::ActuatorType::General{std::move(g)};
  return std::move(*out);
}

void collect_joint_tables(const bsd::Link& l, ActuatorTables& t) {
  for (const auto& j : l.joints) {
    if (!j.name) continue;
    if (j.type_ == bsd::JointType::Ball) t.ball_joints.insert(*j.name);
    if (std::isfinite(j.pos_limit.lower) || std::isfinite(j.pos_limit.upper))
      t.joint_limits.emplace(*j.name, j.pos_limit);
  }
  for (const auto& c : l.children) collect_joint_tables(c, t);
}

Result<bsd::ImpedanceSpring> equality_spring(const std::optional<std::vector<float>>& solref,
                                             const std::optional<std::vector<float>>& solimp) {
  return impedance_spring_from(solref, solimp);
}

}  // namespace

ActuatorTables joint_tables(const bsd::Hierarchy& h) {
  ActuatorTables t;
  for (const auto& b : h.bodies) {
    if (b.free && b.free->name) t.floating_bases.insert(*b.free->name);
    collect_joint_tables(b.link, t);
  }
  return t;
}

Result<std::vector<bsd::JointTendon>> compile_tendons(const std::vector<mj::Tendon>& sections,
                                                      const MjcfCompileSettings& s,
                                                      ActuatorTables& tables) {
  std::vector<bsd::JointTendon> out;
  if (sections.empty()) return out;
  const mj::Tendon merged = mj::merge_mjcf_sections<mj::Tendon>(sections);
  for (const auto& f : merged.fixed) {
    auto t = compile_fixed_tendon(f, s);
    if (!t) return std::unexpected(std::move(t.error()));
    if (t->name && t->limit) tables.tendon_limits.emplace(*t->name, *t->limit);
    out.push_back(std::move(*t));
  }
  return out;
}

Result<std::vector<bsd::Actuator>> compile_actuators(const std::vector<mj::Actuator>& sections,
                                                     const ActuatorTables& tables,
                                                     const MjcfCompileSettings& s) {
  std::vector<bsd::Actuator> out;
  for (const auto& section : sections) {
    for (const auto& item : section.actuators) {
      auto r = std::visit([&](const auto& i) { return convert(i.value, tables, s); }, item.value);
      if (!r) return std::unexpected(std::move(r.error()));
      if (*r) out.push_back(std::move(**r));
    }
  }
  return out;
}

Result<bsd::EqualityConstraintSet> compile_equalities(
    const std::vector<mj::EqualitySet>& sections) {
  bsd::EqualityConstraintSet out;
  if (sections.empty()) return out;
  const mj::EqualitySet merged = mj::merge_mjcf_sections<mj::EqualitySet>(sections);
  for (const auto& c : merged.connect) {
    auto spring = equality_spring(c.solref, c.solimp);
    if (!spring) return std::unexpected(std::move(spring.error()));
    bsd::EqualityConnect e{c.name, c.active.value_or(true), *spring, {}};
    if (!c.body1) {
      if (!c.site1 || !c.site2 || c.anchor)
        return std::unexpected("invalid configuration for equality connect: " + c.info);
      e.connect_type.value = bsd::ConnectConstraintType::SitePair{*c.site1, *c.site2};
    } else {
      if (!c.anchor || c.site1 || c.site2)
        return std::unexpected("invalid configuration for equality connect: " + c.info);
      e.connect_type.value =
          bsd::ConnectConstraintType::LinkAnchor{*c.body1, c.body2, bsd::Vec3f{*c.anchor}};
    }
    out.connects.push_back(std::move(e));
  }
  for (const auto& j : merged.joint) {
    auto spring = equality_spring(j.solref, j.solimp);
    if (!spring) return std::unexpected(std::move(spring.error()));
    std::array<float, 5> poly{0, 1, 0, 0, 0};
    if (j.polycoef)
      for (std::size_t i = 0; i < j.polycoef->size() && i < 5; ++i) poly[i] = (*j.polycoef)[i];
    out.joints.push_back(
        bsd::EqualityJoint{j.name, j.active.value_or(true), *spring, j.joint1, j.joint2, poly});
  }
  for (const auto& w : merged.weld) {
    auto spring = equality_spring(w.solref, w.solimp);
    if (!spring) return std::unexpected(std::move(spring.error()));
    bsd::EqualityWeld e{w.name, w.active.value_or(true), *spring, {}};
    const float torque_scale = w.torquescale.value_or(1.0f);
    if (!w.body1) {
      if (!w.site1 || !w.site2)
        return std::unexpected("invalid configuration for equality weld: " + w.info);
      e.weld_type.value = bsd::WeldConstraintType::SitePair{*w.site1, *w.site2, torque_scale};
    } else {
      if (w.site1 || w.site2)
        return std::unexpected("invalid configuration for equality weld: " + w.info);
      std::optional<std::array<float, 7>> rel;
      if (w.relpose) {
        const auto& r = *w.relpose;
        if (r[3] != 0.0f || r[4] != 0.0f || r[5] != 0.0f || r[6] != 0.0f) rel = r;
      }
      e.weld_type.value = bsd::WeldConstraintType::LinkAnchor{
          *w.body1, w.body2, w.anchor ? bsd::Vec3f{*w.anchor} : bsd::Vec3f{}, rel, torque_scale};
    }
    out.welds.push_back(std::move(e));
  }
  return out;
}

}  // namespace mjcf2kvx
