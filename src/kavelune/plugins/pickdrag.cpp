#include "kavelune/plugins/pickdrag.h"

#include <cmath>
#include <limits>

#include "kavel-log/log.h"
#include "kavel-utils/fatal.h"
#include "kavelune-core/constraint/buffer.h"
#include "kavelune-core/constraint/force_desc.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/options.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-core/pipeline/plugin_set.h"
#include "kavelune-raycast/raycast.h"

namespace kavelune {

namespace km = kavelune_core::model;
namespace hl = kavelune_hl;
using kavel_utils::check_index;
using kavelune_core::Mat3;
using kavelune_core::Real;
using kavelune_core::Vec3;
using Quat = Eigen::Quaternion<Real>;

namespace {

constexpr const char* kTarget = "kavelune::plugins::pickdrag";

Vec3 vec(const std::array<float, 3>& a) {
  return Vec3(a[0], a[1], a[2]);
}

}  // namespace

std::optional<std::array<float, 3>> PickDrager::pick(const kavelune_core::AnySet& model,
                                                     kavelune_core::AnySet& world,
                                                     const PickRay& ray) {
  // The same closest-hit query as the sensors' immediate raycasts, so every
  // collider kind (meshes, SDFs, height fields) and a world's own geom sizes
  // can be grabbed; it needs the broad phase's exported workspace.
  kavelune_raycast::RayQuery query;
  query.origin = Eigen::Vector3f(ray.origin[0], ray.origin[1], ray.origin[2]);
  query.direction = Eigen::Vector3f(ray.direction[0], ray.direction[1], ray.direction[2]);
  query.max_distance = ray.max_distance;
  const auto cast = kavelune_raycast::immediate_raycast(model, world, query);
  if (!cast) {
    KAVEL_WARN(kTarget, "pick raycast failed: {}", cast.error().message);
    return std::nullopt;
  }
  if (!*cast) return std::nullopt;
  const kavelune_raycast::RaycastHit& hit = **cast;
  const auto& scene = model.get<km::LowPhyScene>();
  const auto& poses = world.get<kavelune_core::data::GlobalTransforms>().items;
  const Vec3 o = vec(ray.origin);
  const Vec3 d = vec(ray.direction);
  const float best = hit.distance;
  const std::size_t hit_collider = hit.collider_index;
  check_index(hit_collider, scene.colliders.size(), "collider");
  if (!world.contains<PickDrager>()) world.insert(PickDrager{});
  const Vec3 p = o + Real(best) * d;
  const km::Collider& c = scene.colliders[hit_collider];
  if (c.owner_kind != km::OwnerKind::Link || c.owner == 0) return std::nullopt;
  auto& drag = world.get_mut<PickDrager>();
  const std::array<float, 3> out{float(p.x()), float(p.y()), float(p.z())};
  drag.target = out;
  check_index(c.owner, poses.size(), "grabbed link pose");
  const auto& T = poses[c.owner];
  const Vec3 local = T.E * (p - T.r);
  drag.grab = Grab{c.owner, {float(local.x()), float(local.y()), float(local.z())}};
  drag.chain.clear();
  for (std::optional<km::Index> l = c.owner; l && *l != 0; l = scene.links.at(*l).parent) {
    drag.chain.push_back(*l);
  }
  return out;
}

void PickDrager::release() {
  grab.reset();
  target = {0, 0, 0};
}

void PickDragConstraint::push_constraints(kavelune_core::PushContext& ctx) const {
  const auto* drag = ctx.data.try_get<PickDrager>();
  if (drag == nullptr || !drag->grab) return;
  const auto& scene = ctx.model.get<km::LowPhyScene>();
  const auto& axes = ctx.data.get<kavelune_core::data::DofWorldAxes>().axes;
  const auto& poses = ctx.data.get<kavelune_core::data::GlobalTransforms>().items;
  const auto& kin = ctx.data.get<kavelune_core::data::LinkKinematics>();
  const std::size_t link = drag->grab->link;
  check_index(link, poses.size(), "grabbed link");
  check_index(link, kin.velocities.size(), "grabbed link velocity");
  const auto& T = poses[link];
  const Mat3 R = T.E.transpose();
  const Vec3 local = vec(drag->grab->local_point);
  const Vec3 w = T.r + R * local;
  const Vec3 delta = w - vec(drag->target);
  const auto& v = kin.velocities[link];
  const Vec3 u = R * (v.tail<3>() + v.head<3>().cross(local));
  const Real dt = ctx.model.get<km::Options>().timestep;
  constexpr Real kInf = std::numeric_limits<Real>::infinity();
  // At most the dofs of three-dof joints along the chain: no allocation for
  // chains of the usual depth.
  std::array<kavelune_core::JacobianEntry, 64> entries;
  for (int k = 0; k < 3; ++k) {
    std::size_t n = 0;
    for (auto it = drag->chain.rbegin(); it != drag->chain.rend() && n < entries.size(); ++it) {
      const km::SceneLink& sl = scene.links.at(*it);
      if (sl.joint == km::kNone) continue;
      const km::SceneJoint& j = scene.joints.at(sl.joint);
      for (std::size_t dof = j.dof_vel_index; dof < j.dof_vel_index + j.dof_count(); ++dof) {
        check_index(6 * dof + 5, axes.size(), "dof world axis");
        const Vec3 ang(axes[6 * dof], axes[6 * dof + 1], axes[6 * dof + 2]);
        const Vec3 lin(axes[6 * dof + 3], axes[6 * dof + 4], axes[6 * dof + 5]);
        const Real jk = (ang.cross(w) + lin)[k];
        if (std::abs(jk) > Real(1e-4) && n < entries.size()) entries[n++] = {dof, jk};
      }
    }
    if (n == 0) continue;
    std::sort(entries.begin(), entries.begin() + n,
              [](const auto& a, const auto& b) { return a.dof < b.dof; });
    const kavelune_core::UnilateralRowInfo row =
        kavelune_core::row_params(drag->force_model, delta[k], u[k], dt, -kInf, kInf, false);
    kavelune_core::require_pushed(ctx.unilateral.push_row(std::span(entries.data(), n), row, 0));
  }
}

std::expected<void, hl::CompileError> build_pick_drag(hl::CompileContext& ctx) {
  ctx.model.get_mut<kavelune_core::pipeline::ConstraintPluginSet>().add(
      std::make_unique<PickDragConstraint>());
  return {};
}

}  // namespace kavelune
