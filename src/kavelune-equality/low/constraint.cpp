#include "kavelune-equality/low/constraint.h"

#include <Eigen/Geometry>
#include <cmath>

#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/constraint/force_desc.h"
#include "kavelune-core/constraint/jacobian.h"
#include "kavelune-core/constraint/plugin.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_equality {

namespace kc = kavelune_core;
namespace km = kavelune_core::model;
using kavel_utils::check_index;
using kavel_utils::fatal;

void EqualityModel::world_data_for(const kc::AnySet&,
                                   std::vector<std::unique_ptr<kc::Component>>& out) const {
  out.push_back(kc::make_component<EqualityConstraintData>(EqualityConstraintData::make(*this)));
}

EqualityConstraintData EqualityConstraintData::make(const EqualityModel& model) {
  EqualityConstraintData d;
  for (const auto& c : model.connects) d.connect_active.push_back(c.active);
  for (const auto& w : model.welds) d.weld_active.push_back(w.active);
  d.connect_rows.resize(3 * model.connects.size());
  d.weld_rows.resize(6 * model.welds.size());
  d.joint_rows.resize(model.joints.size());
  return d;
}

kc::EqualityRowInfo soft_params(const km::ForceDesc& force, Real a, Real b, Real dt) {
  const auto& c = force.coeff;
  kc::EqualityRowInfo row;
  switch (force.force_type) {
    case km::ForceType::Hard:
      fatal("not implemented: Hard constraint is not supported");
    case km::ForceType::ForceSpring:
      fatal("not implemented: ForceSpring is not supported yet");
    case km::ForceType::AccelerationSpring: {
      const Real k = c[0], d = c[1];
      row.inv_eff_mass_scale = 1 + 1 / (k * dt * dt + d * dt);
      row.position_error = a * k / (k * dt + d);
      return row;
    }
    default: {
      // The core's impedance curve, shared with the limit and contact rows.
      const kc::Impedance imp = kc::impedance_of(force);
      const Real u = imp.is_degenerate() ? (imp.d0 + imp.dmax) / 2 : imp.evaluate(a);
      const Real k = c[0], d = c[1];
      const Real r = u / imp.dmax;
      const Real D = u + d * r * dt;
      row.inv_eff_mass_scale = 1 + (1 - u) / D;
      row.position_error = (a * r * r * k * dt - b * u) / D;
      return row;
    }
  }
}

bool EqualityConstraintPlugin::enabled(const kc::AnySet& model) const {
  return model.get<EqualityModel>().enabled;
}

void EqualityConstraintPlugin::prepare(kp::UnionContext& ctx) const {
  const auto& m = ctx.model.get<EqualityModel>();
  const auto join = [&](const Entity& a, const Entity& b) {
    if (a.is_moving_link() && b.is_moving_link()) ctx.union_links(a.index, b.index);
  };
  for (const auto& c : m.connects) {
    if (c.active) join(c.entity_a, c.entity_b);
  }
  for (const auto& w : m.welds) {
    if (w.active) join(w.entity_a, w.entity_b);
  }
  const auto& scene = ctx.model.get<km::LowPhyScene>();
  for (const auto& j : m.joints) {
    if (!j.active || !j.joint_b) continue;
    ctx.union_links(scene.joints.at(j.joint_a).link, scene.joints.at(*j.joint_b).link);
  }
}

namespace {

// Per-thread scratch of the row builder, kept in the step workspace.
struct EqualityScratch {
  static constexpr std::string_view kTypePath = "kavelune_equality::low::constraint::Scratch";
  std::vector<Real> row;
  std::vector<kc::JacobianEntry> entries;
  std::vector<Index> chain_a, chain_b;
};

struct Pushing {
  const km::LowPhyScene& scene;
  const std::vector<kc::SpatialTransform>& poses;
  std::span<const Real> axes;
  std::span<const Real> qd;
  kc::EqualityBuffer& buffer;
  EqualityScratch& s;
  Real dt;

  const kc::SpatialTransform& pose(const Entity& e) const {
    const Index i = e.tag == Entity::Tag::Link ? e.index : scene.links.size() + e.index;
    check_index(i, poses.size(), "entity pose");
    return poses[i];
  }
  void chain(const Entity& e, std::vector<Index>& out) const {
    out.clear();
    if (e.is_moving_link()) km::collect_link_chain(out, scene, e.index);
  }
  void clear_row() { s.row.assign(qd.size(), 0); }
  // Pushes the dense row with error a; the rate is the row times the dofs'
  // velocities.
  void push(const km::ForceDesc& force, Real a, EqualityRowState& slot) {
    s.entries.clear();
    Real rate = 0;
    for (std::size_t c = 0; c < s.row.size(); ++c) {
      rate += s.row[c] * qd[c];
      if (std::fabs(s.row[c]) > kc::kJacobianEpsilon) s.entries.push_back({c, s.row[c]});
    }
    slot.active = !s.entries.empty() &&
                  buffer.push_row(s.entries, soft_params(force, a, rate, dt), slot.impulse);
  }
};

kc::Vec3 world_point(const kc::SpatialTransform& x, const std::array<float, 3>& a) {
  return x.r + x.E.transpose() * kc::Vec3(a[0], a[1], a[2]);
}

Eigen::Quaternion<Real> world_rotation(const kc::SpatialTransform& x) {
  return Eigen::Quaternion<Real>(kc::Mat3(x.E.transpose())).normalized();
}

std::array<Real, 4> xyzw(const Eigen::Quaternion<Real>& q) {
  return {q.x(), q.y(), q.z(), q.w()};
}

// Translation rows of a connect or weld: world x, y, z.
void push_point_rows(Pushing& p, const Entity& ea, const Entity& eb,
                     const std::array<float, 3>& anchor_a, const std::array<float, 3>& anchor_b,
                     const km::ForceDesc& force, std::span<EqualityRowState> slots) {
  const kc::Vec3 pa = world_point(p.pose(ea), anchor_a);
  const kc::Vec3 pb = world_point(p.pose(eb), anchor_b);
  const kc::ChainPair chains{p.scene, p.s.chain_a, p.s.chain_b, p.axes};
  for (int k = 0; k < 3; ++k) {
    const kc::Vec3 e = kc::Vec3::Unit(k);
    p.clear_row();
    kc::jacobian_dof_rows(p.s.row, chains, pa, pb, e);
    p.push(force, e.dot(pb - pa), slots[k]);
  }
}

}  // namespace

void EqualityConstraintPlugin::push_constraints(kp::PushContext& ctx) const {
  const auto& m = ctx.model.get<EqualityModel>();
  const auto& scene = ctx.model.get<km::LowPhyScene>();
  kc::Detached<EqualityConstraintData> data(ctx.data);
  auto& scratch =
      ctx.workspace.get_or_insert_with<EqualityScratch>([] { return EqualityScratch{}; });
  const auto& dofs = ctx.data.get<kc::data::DofKinematics>();
  Pushing p{scene,
            ctx.data.get<kc::data::GlobalTransforms>().items,
            ctx.data.get<kc::data::DofWorldAxes>().axes,
            dofs.dof_vel,
            ctx.equality,
            scratch,
            ctx.timestep};

  const std::size_t nc = std::min(
      {(data->connect_rows.size() + 2) / 3, data->connect_active.size(), m.connects.size()});
  for (std::size_t i = 0; i < nc; ++i) {
    const LowEqualityConnect& c = m.connects[i];
    std::span<EqualityRowState> slots(data->connect_rows.data() + 3 * i, 3);
    for (auto& s : slots) s.active = false;
    if (!data->connect_active[i]) continue;
    p.chain(c.entity_a, scratch.chain_a);
    p.chain(c.entity_b, scratch.chain_b);
    push_point_rows(p, c.entity_a, c.entity_b, c.anchor_a, c.anchor_b, c.force_model, slots);
  }

  const std::size_t nw =
      std::min({(data->weld_rows.size() + 5) / 6, data->weld_active.size(), m.welds.size()});
  for (std::size_t i = 0; i < nw; ++i) {
    const LowEqualityWeld& w = m.welds[i];
    std::span<EqualityRowState> slots(data->weld_rows.data() + 6 * i, 6);
    for (auto& s : slots) s.active = false;
    if (!data->weld_active[i]) continue;
    p.chain(w.entity_a, scratch.chain_a);
    p.chain(w.entity_b, scratch.chain_b);
    push_point_rows(p, w.entity_a, w.entity_b, w.anchor_a, w.anchor_b, w.force_model,
                    slots.subspan(0, 3));
    const auto qa = world_rotation(p.pose(w.entity_a));
    const auto qb = world_rotation(p.pose(w.entity_b));
    const Eigen::Quaternion<Real> rel(w.relative_rotation[3], w.relative_rotation[0],
                                      w.relative_rotation[1], w.relative_rotation[2]);
    const Eigen::Quaternion<Real> P = qa * rel;
    const Eigen::Quaternion<Real> qb_inv = qb.conjugate();
    const Eigen::Quaternion<Real> E = qb_inv * P;
    const kc::ChainPair chains{scene, scratch.chain_a, scratch.chain_b, p.axes};
    for (int k = 0; k < 3; ++k) {
      const kc::Vec3 e = kc::Vec3::Unit(k);
      p.clear_row();
      kc::jacobian_rows_for_chain(scratch.row, chains, xyzw(P), xyzw(qb_inv), e, w.torque_scale);
      p.push(w.force_model, w.torque_scale * e.dot(E.vec()), slots[3 + k]);
    }
  }

  const std::size_t nj = std::min(data->joint_rows.size(), m.joints.size());
  for (std::size_t k = 0; k < nj; ++k) {
    const LowEqualityJoint& j = m.joints[k];
    EqualityRowState& slot = data->joint_rows[k];
    slot.active = false;
    if (!j.active) continue;
    check_index(j.joint_a, scene.joints.size(), "equality joint");
    const km::SceneJoint& ja = scene.joints[j.joint_a];
    check_index(ja.dof_pos_index, dofs.dof_pos.size(), "equality joint position");
    check_index(ja.dof_vel_index, dofs.dof_vel.size(), "equality joint velocity");
    const Real qa = dofs.dof_pos[ja.dof_pos_index] - j.ref_a;
    const Real va = dofs.dof_vel[ja.dof_vel_index];
    const auto& c = j.polycoeff;
    if (!j.joint_b) {
      const kc::JacobianEntry e[] = {{ja.dof_vel_index, 1}};
      slot.active = ctx.equality.push_row(
          e, soft_params(j.force_model, qa - c[0], va, ctx.timestep), slot.impulse);
      continue;
    }
    check_index(*j.joint_b, scene.joints.size(), "equality joint");
    const km::SceneJoint& jb = scene.joints[*j.joint_b];
    check_index(jb.dof_pos_index, dofs.dof_pos.size(), "equality joint position");
    check_index(jb.dof_vel_index, dofs.dof_vel.size(), "equality joint velocity");
    const Real x = dofs.dof_pos[jb.dof_pos_index] - j.ref_b;
    const Real vb = dofs.dof_vel[jb.dof_vel_index];
    const Real poly = c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4])));
    const Real slope = c[1] + x * (2 * c[2] + x * (3 * c[3] + x * 4 * c[4]));
    const kc::JacobianEntry e[] = {{ja.dof_vel_index, 1}, {jb.dof_vel_index, -slope}};
    slot.active = ctx.equality.push_row(
        e, soft_params(j.force_model, qa - poly, va - slope * vb, ctx.timestep), slot.impulse);
  }
}

void EqualityConstraintPlugin::after_solve(kp::AfterSolveContext& ctx) const {
  auto& data = ctx.data.get_mut<EqualityConstraintData>();
  uint64_t cursor = kc::store_equality_impulses(data.connect_rows, ctx);
  cursor = kc::store_equality_impulses(data.weld_rows, ctx, cursor);
  kc::store_equality_impulses(data.joint_rows, ctx, cursor);
}

}  // namespace kavelune_equality
