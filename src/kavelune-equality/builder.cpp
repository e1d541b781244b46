#include "kavelune-equality/builder.h"

#include <Eigen/Geometry>

#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-equality/low/constraint.h"
#include "kavelune-equality/low/model.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/pose.h"
#include "kavelune-sites/model.h"

namespace kavelune_equality {

namespace bsd = brevant_scene_descriptor;
namespace km = kavelune_core::model;
using kavelune_hl::CompileError;
using kavelune_hl::fail_compile;
using Quat = kavelune_hl::Quat;
using Vec3 = kavelune_core::Vec3;

namespace {

km::ForceDesc force_of(const bsd::ImpedanceSpring& s) {
  km::ForceDesc f;
  f.force_type = km::ForceType::ImpedanceSpring;
  f.coeff = {s.spring.k,        s.spring.d,         s.impedance.d0,   s.impedance.dmax,
             s.impedance.width, s.impedance.middle, s.impedance.power};
  return f;
}

std::array<float, 3> arr(const Vec3& v) {
  return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
Vec3 vec(const bsd::Vec3f& v) {
  return {v[0], v[1], v[2]};
}

// A resolved body: its entity, its initial world pose and its frame in its
// carrier (identity for the world).
struct Side {
  Entity entity;
  kavelune_hl::Pose pose;  // the apparent link's initial world pose
  const kavelune_hl::LinkLower* lower = nullptr;

  Vec3 in_carrier(const Vec3& p) const { return lower ? lower->transform_point(p) : p; }
  // The rotation of the link's frame inside its carrier.
  Quat carrier_offset() const {
    return lower && lower->local ? Quat(lower->local->R) : Quat::Identity();
  }
};

struct Resolver {
  const kavelune_hl::ApparentModel& apparent;
  const std::vector<kavelune_hl::Pose>& poses;
  const kavelune_sites::SiteModel* sites;

  Side link(const std::string& name) const {
    auto l = apparent.find_link(name);
    if (!l) fail_compile("invalid link name: " + name);
    const kavelune_hl::LinkLower& lower = apparent.link_frames.at(*l);
    Side s;
    s.entity = lower.ty == kavelune_hl::LinkLower::Ty::Mocap ? Entity::mocap(lower.index)
                                                             : Entity::link(lower.carrier());
    s.pose = poses.at(*l);
    s.lower = &lower;
    return s;
  }
  static Side world() { return {}; }
  // A site's side and its anchor in that side's carrier.
  std::pair<Side, Vec3> site(const std::string& name) const {
    auto i = sites ? sites->find(name) : std::nullopt;
    if (!i) fail_compile("Site " + name + " not found");
    const kavelune_sites::SiteRecord& r = sites->sites[*i];
    const Vec3 p = vec(r.site.position);
    if (r.location.tag != 1) return {world(), p};
    const kavelune_hl::LinkLower& lower = apparent.link_frames.at(r.location.link);
    Side s;
    s.entity = lower.ty == kavelune_hl::LinkLower::Ty::Mocap ? Entity::mocap(lower.index)
                                                             : Entity::link(lower.carrier());
    s.pose = poses.at(r.location.link);
    s.lower = &lower;
    return {s, s.in_carrier(p)};
  }
  kavelune_core::model::Index joint(const std::string& name) const {
    auto it = apparent.joint_names.find(name);
    if (it == apparent.joint_names.end() ||
        apparent.joints.at(it->second).low_joint == kavelune_core::model::kNone) {
      fail_compile("Joint name: '" + name + "' not found in the model");
    }
    return apparent.joints[it->second].low_joint;
  }
  float joint_ref(const std::string& name) const {
    return apparent.joints.at(apparent.joint_names.at(name)).joint.ref_;
  }
};

std::array<float, 4> xyzw(const Quat& q) {
  return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()),
          static_cast<float>(q.w())};
}

}  // namespace

std::expected<void, CompileError> EqualityConstraintsBuilder::build(
    kavelune_hl::CompileContext& ctx) const {
  const bsd::EqualityConstraintSet& set = ctx.world.equality_constraint_set;
  EqualityModel m;
  if (set.connects.empty() && set.welds.empty() && set.joints.empty()) {
    ctx.model.insert(std::move(m));
    return {};
  }
  m.enabled = !ctx.world.simulate_option.disable_equality;
  try {
    const Resolver r{ctx.model.get<kavelune_hl::ApparentModel>(),
                     ctx.model.get<kavelune_hl::InitialLinkWorldPoses>().items,
                     ctx.model.try_get<kavelune_sites::SiteModel>()};
    for (const bsd::EqualityConnect& c : set.connects) {
      LowEqualityConnect low;
      if (const auto* la =
              std::get_if<bsd::ConnectConstraintType::LinkAnchor>(&c.connect_type.value)) {
        const Side a = r.link(la->link_a);
        const Vec3 anchor = vec(la->anchor);
        const Vec3 world = a.pose.apply(anchor);
        low.entity_a = a.entity;
        low.anchor_a = arr(a.in_carrier(anchor));
        if (la->link_b) {
          const Side b = r.link(*la->link_b);
          low.entity_b = b.entity;
          low.anchor_b = arr(b.in_carrier(b.pose.inverse().apply(world)));
        } else {
          low.entity_b = Entity::link(0);
          low.anchor_b = arr(world);
        }
      } else {
        const auto& sp = std::get<bsd::ConnectConstraintType::SitePair>(c.connect_type.value);
        auto [a, pa] = r.site(sp.site_a);
        auto [b, pb] = r.site(sp.site_b);
        low.entity_a = a.entity, low.anchor_a = arr(pa);
        low.entity_b = b.entity, low.anchor_b = arr(pb);
      }
      low.force_model = force_of(c.spring);
      low.active = c.active;
      m.connects.push_back(low);
    }
    for (const bsd::EqualityWeld& w : set.welds) {
      LowEqualityWeld low;
      if (const auto* la = std::get_if<bsd::WeldConstraintType::LinkAnchor>(&w.weld_type.value)) {
        const Side b = la->link_b ? r.link(*la->link_b) : Resolver::world();
        const Side a = r.link(la->link_a);
        const Vec3 anchor = vec(la->anchor);
        low.entity_b = b.entity;
        low.anchor_b = arr(b.in_carrier(anchor));
        low.entity_a = a.entity;
        Quat rel;
        Vec3 p_rel;
        if (la->relative_pose) {
          const auto& rp = *la->relative_pose;
          p_rel = Vec3(rp[0], rp[1], rp[2]);
          rel = Quat(rp[3], rp[4], rp[5], rp[6]).normalized();
        } else {
          rel = a.pose.q.conjugate() * b.pose.q;
          p_rel = a.pose.inverse().apply(b.pose.apply(anchor));
        }
        // The rows compare the carriers' orientations: move the relative
        // rotation from the links' frames to theirs.
        rel = a.carrier_offset() * rel * b.carrier_offset().conjugate();
        low.relative_rotation = xyzw(rel.normalized());
        low.anchor_a = arr(a.in_carrier(p_rel));
        low.torque_scale = la->torque_scale;
      } else {
        const auto& sp = std::get<bsd::WeldConstraintType::SitePair>(w.weld_type.value);
        auto [a, pa] = r.site(sp.site_a);
        auto [b, pb] = r.site(sp.site_b);
        low.entity_a = a.entity, low.anchor_a = arr(pa);
        low.entity_b = b.entity, low.anchor_b = arr(pb);
        low.torque_scale = sp.torque_scale;
      }
      low.force_model = force_of(w.spring);
      low.active = w.active;
      m.welds.push_back(low);
    }
    for (const bsd::EqualityJoint& j : set.joints) {
      LowEqualityJoint low;
      low.joint_a = r.joint(j.joint_a);
      low.ref_a = r.joint_ref(j.joint_a);
      if (j.joint_b) {
        low.joint_b = r.joint(*j.joint_b);
        low.ref_b = r.joint_ref(*j.joint_b);
      }
      low.polycoeff = j.polycoeff;
      low.force_model = force_of(j.spring);
      low.active = j.active;
      m.joints.push_back(low);
    }
  } catch (const kavelune_hl::CompileFailure& f) {
    return std::unexpected(f.error);
  }
  ctx.model.insert(std::move(m));
  ctx.model.get_mut<kavelune_core::pipeline::ConstraintPluginSet>().add(
      std::make_unique<EqualityConstraintPlugin>());
  return {};
}

}  // namespace kavelune_equality
