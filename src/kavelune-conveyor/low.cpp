// The per-step half of the conveyors: surface velocity records and the
// island joins.

#include "kavel-utils/fatal.h"
#include "kavelune-collision/data.h"
#include "kavelune-conveyor/lib.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_conveyor {

namespace km = kavelune_core::model;
namespace kcol = kavelune_collision;
using kavel_utils::check_index;
using kavel_utils::fatal;

namespace {

// The joint's single velocity coordinate and its articulation.
std::pair<Index, Index> joint_dof(const km::LowPhyScene& scene, Index joint) {
  check_index(joint, scene.joints.size(), "conveyor joint");
  const km::SceneJoint& j = scene.joints[joint];
  if (j.dof_count() != 1) fatal("assertion failed: a conveyor joint has one velocity coordinate");
  check_index(j.link, scene.link_to_articulation.size(), "conveyor joint link");
  const Index art = scene.link_to_articulation[j.link];
  if (art == km::kNone) fatal("assertion failed: the conveyor joint's link has an articulation");
  return {j.dof_vel_index, art};
}

template <class F>
void for_each_contact(const kcol::ContactPipelineData& p, const kcol::ContactData& data,
                      Index collider, F&& f) {
  const auto* ends = p.collider_contacts.heads.find(collider);
  if (ends == nullptr) return;
  for (Index n = ends->head; n != kcol::kNone; n = p.collider_contacts.nodes[n].next) {
    check_index(n, p.collider_contacts.nodes.size(), "collider contact node");
    const Index k = p.collider_contacts.nodes[n].contact;
    if (k >= data.contacts.size()) fatal("invalid cotnact index");
    f(k, data.contacts[k]);
  }
}

}  // namespace

void ComputeSurfaceVels::run(kc::RunContext& ctx) const {
  const auto* model = ctx.model.try_get<ConveyorModel>();
  if (model == nullptr) return;
  auto* pipeline = ctx.workspace.try_get_mut<kcol::ContactPipelineData>();
  if (pipeline == nullptr) return;
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  const auto& data = ctx.data.get<kcol::ContactData>();
  const auto& poses = ctx.data.get<kc::data::GlobalTransforms>().items;
  auto& sv = pipeline->surface_velocities;
  for (const ConveyorEntry& e : model->entries) {
    const auto [dof, art] = joint_dof(scene, e.joint);
    check_index(e.link, poses.size(), "conveyor link pose");
    const kc::SpatialTransform& x = poses[e.link];
    const kc::Mat3 R = x.E.transpose();
    const kc::Vec3 a = R * kc::Vec3(e.axis[0], e.axis[1], e.axis[2]);
    const kc::Vec3 c = R * kc::Vec3(e.rollpos[0], e.rollpos[1], e.rollpos[2]) + x.r;
    for_each_contact(*pipeline, data, e.collider, [&](Index k, const kcol::Contact& ct) {
      kc::Vec3 p = ct.point;
      if (e.collider != ct.collider_a) p += ct.depth * ct.normal;
      const kc::Vec3 dir = e.type == ConveyorType::Straight ? a : kc::Vec3(a.cross(p - c));
      const float s = e.link == ct.link_a ? -1.0f : 1.0f;
      const Index first = sv.records.size();
      sv.records.push_back({dof, e.gain * s * dir});
      auto [range, inserted] = sv.ranges.try_emplace({e.link, k}, {first, 1, art});
      if (!inserted) {
        fatal("Surface velocity already exists for this link and contact index ({},{})", e.link, k);
      }
    });
  }
}

bool ConveyorConstraintPlugin::enabled(const kc::AnySet& model) const {
  const auto& o = model.get<km::Options>();
  return !(o.disable_constraints || o.disable_contacts);
}

void ConveyorConstraintPlugin::prepare(kp::UnionContext& ctx) const {
  const auto* data = ctx.data.try_get<kcol::ContactData>();
  const auto* pipeline = ctx.workspace.try_get<kcol::ContactPipelineData>();
  if (data == nullptr || pipeline == nullptr) return;
  const auto& model = ctx.model.get<ConveyorModel>();
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  for (const ConveyorEntry& e : model.entries) {
    const Index joint_link = scene.joints.at(e.joint).link;
    (void)joint_dof(scene, e.joint);
    check_index(e.collider, scene.colliders.size(), "conveyor collider");
    for_each_contact(*pipeline, *data, e.collider, [&](Index, const kcol::Contact& ct) {
      const Index other = ct.collider_a == e.collider ? ct.link_b : ct.link_a;
      if (other != 0) ctx.union_links(other, joint_link);
    });
  }
}

}  // namespace kavelune_conveyor
