#include "kavelune-actuator/builtin/targets/adhesion.h"

#include "kavel-utils/fatal.h"
#include "kavelune-collision/data.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/model/apparent_model.h"

namespace kavelune_actuator {

namespace km = kavelune_core::model;
namespace kcol = kavelune_collision;
using kavel_utils::check_index;
using kavel_utils::fatal;

std::expected<ActuatorTargetBuild, std::string> build_adhesion_targets(
    std::span<const Index> group, std::span<const bsd::Actuator> actuators,
    const kavelune_hl::ApparentModel& apparent, AdhesionTargets& targets) {
  ActuatorTargetBuild out;
  for (Index i : group) {
    const bsd::Actuator& a = actuators[i];
    const std::string& name = std::get<bsd::ActuatorTarget::Link>(a.target.value).value;
    auto link = apparent.find_link(name);
    if (!link) return std::unexpected(std::string("invalid link name"));
    for (Index g : apparent.links.at(*link).geoms) {
      const auto& map = apparent.low_geometry_maps.at(g);
      for (Index c = 0; c < map.collider_count; ++c) {
        targets.colliders.push_back(map.first_collider + c);
      }
    }
    targets.offsets.push_back(targets.colliders.size());
    auto p = a.to_low_params(0);
    if (!p) return std::unexpected(std::move(p.error()));
    LowActuatorEntry e;
    e.target = targets.offsets.size() - 2;
    e.actuator = i;
    e.params = to_mutable_params(*p);
    out.ranges.emplace_back(out.entries.size(), out.entries.size() + 1);
    out.entries.push_back(std::move(e));
  }
  return out;
}

namespace {

// Appends (dof, scale · n · (v + ω × p)) for every dof moving `link`.
void add_chain(const km::LowPhyScene& scene, std::span<const Real> axes, Index link,
               const kc::Vec3& p, const kc::Vec3& n, Real scale,
               std::vector<kc::JacobianEntry>& out) {
  while (link != 0) {
    check_index(link, scene.links.size(), "adhesion link");
    const km::SceneLink& l = scene.links[link];
    check_index(l.joint, scene.joints.size(), "adhesion joint");
    const km::SceneJoint& j = scene.joints[l.joint];
    for (Index k = 0; k < j.dof_count(); ++k) {
      const Index d = j.dof_vel_index + k;
      check_index(6 * d + 5, axes.size(), "dof world axis");
      const kc::Vec3 w(axes[6 * d], axes[6 * d + 1], axes[6 * d + 2]);
      const kc::Vec3 v(axes[6 * d + 3], axes[6 * d + 4], axes[6 * d + 5]);
      out.push_back({d, scale * (w.dot(p.cross(n)) + v.dot(n))});
    }
    if (!l.parent) break;
    link = *l.parent;
  }
}

}  // namespace

void adhesion_explicit_force(const kp::ExplicitForceContext& ctx) {
  const ActuatorGroup* g = ctx.model.get<LowActuatorModel>().group(TargetKind::Adhesion);
  if (g == nullptr || g->explicit_.empty()) return;
  const auto* pipeline = ctx.workspace.try_get<kcol::ContactPipelineData>();
  if (pipeline == nullptr) return;
  const auto& data = ctx.data.get<kcol::ContactData>();
  const auto& ad = ctx.data.get<ActuatorData>();
  const auto& axes = ctx.data.get<kc::data::DofWorldAxes>().axes;
  const auto& params = params_for(ctx.model, ctx.data);
  const auto& model = ctx.model.get<LowActuatorModel>();
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  const auto& targets = ctx.model.get<AdhesionTargets>();
  auto pairs = ctx.pool.checkout<std::vector<kc::JacobianEntry>>();
  const auto& index = pipeline->collider_contacts;
  for (Index k : g->explicit_) {
    check_index(k, model.actuators.size(), "low actuator");
    check_index(k, params.items.size(), "low actuator parameters");
    const LowActuator& e = model.actuators[k];
    const LowActuatorMutableParams& p = params.items[k];
    pairs->clear();
    Index contacts = 0;
    check_index(e.target + 1, targets.offsets.size(), "adhesion target");
    for (Index c = targets.offsets[e.target]; c < targets.offsets[e.target + 1]; ++c) {
      check_index(c, targets.colliders.size(), "adhesion collider");
      const auto* ends = index.heads.find(targets.colliders[c]);
      if (ends == nullptr) continue;
      for (Index nd = ends->head; nd != kcol::kNone; nd = index.nodes[nd].next) {
        check_index(nd, index.nodes.size(), "collider contact node");
        const Index ci = index.nodes[nd].contact;
        if (ci >= data.contacts.size()) fatal("Not exist contact index!");
        const kcol::Contact& ct = data.contacts[ci];
        const kc::Vec3 shifted = ct.point + ct.depth * ct.normal;
        add_chain(scene, axes, ct.link_a, ct.point, ct.normal, 1, *pairs);
        add_chain(scene, axes, ct.link_b, shifted, ct.normal, -1, *pairs);
        ++contacts;
      }
    }
    if (contacts == 0) continue;
    Real f = p.gain * actuator_input(p, ad, e.actuator) + p.bias;
    if (p.forcerange) f = clamp_to(static_cast<float>(f), *p.forcerange);
    const Real share = f / static_cast<Real>(contacts);
    for (const kc::JacobianEntry& j : *pairs) {
      check_index(j.dof, ctx.forces.size(), "adhesion dof");
      ctx.forces[j.dof] += j.value * share;
    }
  }
}

}  // namespace kavelune_actuator
