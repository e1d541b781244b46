#include "kavelune-hl/compile/plugins.h"

#include <algorithm>

#include "kavel-utils/fatal.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-hl/compile/linktree/link_tree.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-hl/model/pose.h"

namespace kavelune_hl {

namespace km = kavelune_core::model;
namespace bsd = brevant_scene_descriptor;
using kavel_utils::Real;

namespace {

using Deps = std::array<std::string_view, 1>;
constexpr std::array<std::string_view, 0> kNoDeps{};
constexpr Deps kOnOptions{plugin_paths::kSolverOptions};
// Shared by both runtime-bounds plug-ins.
constexpr Deps kDependsOnLinkTree{plugin_paths::kLinkTree};
constexpr std::array<std::string_view, 2> kOnBounds{plugin_paths::kConvexHullIndex,
                                                    plugin_paths::kSdfOctreeBounds};

std::expected<void, CompileError> build_options(CompileContext& ctx) {
  ctx.model.insert(solver_options(ctx.world.simulate_option));
  return {};
}
std::expected<void, CompileError> build_link_tree(CompileContext& ctx) {
  return CompileLinkTree{}.build(ctx);
}
std::expected<void, CompileError> build_hull_index(CompileContext& ctx) {
  build_runtime_convex_hull_index(ctx);
  return {};
}
std::expected<void, CompileError> build_sdf_bounds(CompileContext& ctx) {
  build_runtime_sdf_octree_bounds(ctx);
  return {};
}
std::expected<void, CompileError> build_world_bound(CompileContext& ctx) {
  ctx.model.insert(compute_world_bound(ctx.model, ctx.world.statistic));
  return {};
}
std::expected<void, CompileError> build_keyframes(CompileContext& ctx) {
  KeyFrames k;
  k.keyframes = ctx.world.keyframes;
  for (std::size_t i = 0; i < k.keyframes.size(); ++i) {
    if (k.keyframes[i].name) k.names[*k.keyframes[i].name] = i;
  }
  ctx.model.insert(std::move(k));
  return {};
}

// The box each kind of cooked record keeps: a hull's own box, an octree's
// root bounds.
const auto& box_of(const kavelune_mesh_cooking::CookedConvexHull& h) {
  return h.aabb;
}
const auto& box_of(const kavelune_mesh_cooking::CookedSdfOctree& o) {
  return o.octree.root_bound();
}

// One template for both runtime box components: one box per cooked record.
template <class Component, class Record>
void build_runtime_bounds(const std::vector<Record>& table, kavelune_core::AnySet& model) {
  std::vector<km::BoxBounds> bounds;
  bounds.reserve(table.size());
  for (const Record& r : table) {
    const auto& b = box_of(r);
    bounds.push_back({{b.min[0], b.min[1], b.min[2]}, {b.max[0], b.max[1], b.max[2]}});
  }
  // A rebuild into the same set replaces the list and keeps the ModelUid.
  if (Component* existing = model.try_get_mut<Component>()) {
    existing->bounds = std::move(bounds);
  } else {
    model.insert(Component{std::move(bounds)});
  }
}

}  // namespace

const PluginDescriptor kCompileSolverOptions{plugin_paths::kSolverOptions, kNoDeps, build_options};
const PluginDescriptor kCompileLinkTree{plugin_paths::kLinkTree, kOnOptions, build_link_tree};
const PluginDescriptor kCompileRuntimeConvexHullIndex{plugin_paths::kConvexHullIndex,
                                                      kDependsOnLinkTree, build_hull_index};
const PluginDescriptor kCompileRuntimeSdfOctreeBounds{plugin_paths::kSdfOctreeBounds,
                                                      kDependsOnLinkTree, build_sdf_bounds};
const PluginDescriptor kCompileWorldBound{plugin_paths::kWorldBound, kOnBounds, build_world_bound};
const PluginDescriptor kCompileKeyFrames{plugin_paths::kKeyFrames, kNoDeps, build_keyframes};

std::span<const PluginDescriptor> high_level_plugins() {
  static const std::array<PluginDescriptor, 6> table{
      kCompileSolverOptions,          kCompileLinkTree,   kCompileRuntimeConvexHullIndex,
      kCompileRuntimeSdfOctreeBounds, kCompileWorldBound, kCompileKeyFrames};
  return table;
}

km::Options solver_options(const bsd::SimulateOption& s) {
  km::Options o;
  o.shape_axis = 2;
  o.max_iterations = s.constraint_solver_iterations;
  o.relaxation = 1;
  o.solver_tolerance = s.constraint_solver_tolerance;
  switch (s.solver_type) {
    case bsd::SolverType::PGS:
      o.solver_kind = kavelune_core::SolverKind::PGS;
      break;
    case bsd::SolverType::PGSIMPR:
      o.solver_kind = kavelune_core::SolverKind::PVSOR;
      break;
    case bsd::SolverType::Newton:
      o.solver_kind = kavelune_core::SolverKind::Newton;
      break;
  }
  if (s.override_friction) {
    const auto& f = *s.override_friction;
    o.override_friction = std::array<Real, 3>{f[0], f[1], f[2]};
  }
  if (s.override_contact_force) {
    using K = km::ForceOverride::Kind;
    km::ForceOverride out;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, bsd::ForceOverride::Hard>) {
            out.kind = K::Hard;
            out.params = {v.bounciness, v.erp};
          } else if constexpr (std::is_same_v<V, bsd::ForceOverride::ForceSpring>) {
            out.kind = K::ForceSpring;
            out.params = {v.value.k, v.value.d};
          } else if constexpr (std::is_same_v<V, bsd::ForceOverride::AccelerationSpring>) {
            out.kind = K::AccelerationSpring;
            out.params = {v.value.k, v.value.d};
          } else {
            out.kind = K::Impedance;
            if (v.spring) out.spring = std::array<Real, 2>{v.spring->k, v.spring->d};
            if (v.impedance) {
              const auto& i = *v.impedance;
              out.impedance = std::array<Real, 5>{i.d0, i.dmax, i.width, i.middle, i.power};
            }
          }
        },
        s.override_contact_force->value);
    o.override_contact_force = out;
  }
  o.disable_constraints = s.disable_constraints;
  o.disable_frictionloss = s.disable_frictionloss;
  o.disable_limit = s.disable_limit;
  o.disable_damping = s.disable_damping;
  o.disable_contacts = s.disable_contacts;
  o.safty_damping_clamp = s.safty_damping_clamp;
  o.timestep = s.timestep;
  if (s.gravity) {
    o.gravity = {(*s.gravity)[0], (*s.gravity)[1], (*s.gravity)[2]};
  } else {
    o.gravity = {Real(-0.0), Real(-0.0), Real(-9.81f)};
  }
  o.disable_gravity = s.disable_gravity;
  return o;
}

void build_runtime_convex_hull_index(CompileContext& ctx) {
  build_runtime_bounds<km::RuntimeConvexHullIndex>(ctx.hulls, ctx.model);
}
void build_runtime_sdf_octree_bounds(CompileContext& ctx) {
  build_runtime_bounds<km::RuntimeSdfOctreeBounds>(ctx.sdf_octrees, ctx.model);
}

WorldBound compute_world_bound(const kavelune_core::AnySet& model,
                               const bsd::SceneStatistic& statistic) {
  const ApparentModel& am = model.get_data<ApparentModel>();
  const km::LowPhyScene& scene = model.get_data<km::LowPhyScene>();
  const auto& poses = model.get_data<InitialLinkWorldPoses>().items;
  Vec3 lo = Vec3::Zero();
  Vec3 hi = Vec3::Zero();
  for (Index g = 0; g < am.geoms.size(); ++g) {
    const LowGeometryMap& map = am.low_geometry_maps.at(g);
    std::optional<std::pair<Vec3, Vec3>> box;
    for (Index c = map.first_collider; c < map.first_collider + map.collider_count; ++c) {
      const km::Collider& collider = scene.colliders.at(c);
      if (collider.shape.kind == km::ShapeKind::HField) continue;
      const std::optional<km::LocalBox> b = km::collider_owner_aabb(collider, model);
      if (!b) continue;
      // The first box found is joined with the carrying link's origin.
      Vec3 bl = box ? box->first : Vec3::Zero();
      Vec3 bh = box ? box->second : Vec3::Zero();
      box = std::pair{bl.cwiseMin(b->center - b->half_extents),
                      bh.cwiseMax(b->center + b->half_extents)};
    }
    if (!box) continue;
    // The carrying low-level link at rest: the owning link's pose with its
    // frame in the carrier undone.
    Pose carrier;
    if (const std::optional<Index> link = am.geoms[g].link) {
      carrier = poses.at(*link);
      if (const auto& local = am.link_frames.at(*link).local) {
        const Quat lq(local->R);
        carrier = carrier * Pose{lq, local->t}.inverse();
      }
    }
    const Vec3 c = (box->first + box->second) * Real(0.5);
    const Vec3 h = (box->second - box->first) * Real(0.5);
    const Vec3 centre = carrier.t + carrier.q * c;
    const Vec3 e = carrier.q.toRotationMatrix().cwiseAbs() * h;
    lo = lo.cwiseMin(centre - e);
    hi = hi.cwiseMax(centre + e);
  }
  for (std::size_t i = 1; i < poses.size(); ++i) {
    lo = lo.cwiseMin(poses[i].t);
    hi = hi.cwiseMax(poses[i].t);
  }
  Vec3 centre = (lo + hi) * Real(0.5);
  Vec3 half = ((hi - lo) * Real(0.5)).cwiseMax(Vec3::Constant(Real(0.5)));
  if (statistic.extent)
    half = Vec3((*statistic.extent)[0], (*statistic.extent)[1], (*statistic.extent)[2]);
  if (statistic.center)
    centre = Vec3((*statistic.center)[0], (*statistic.center)[1], (*statistic.center)[2]);
  WorldBound out;
  for (int k = 0; k < 3; ++k) {
    out.min[k] = float(centre[k] - half[k]);
    out.max[k] = float(centre[k] + half[k]);
  }
  return out;
}

std::vector<Real> compute_init_dof_pos(const kavelune_core::AnySet& model) {
  const auto& scene = model.get<km::LowPhyScene>();
  const auto& am = model.get<ApparentModel>();
  std::vector<Real> q = kavelune_core::data::default_joint_positions(scene.joints);
  for (const ApparentJoint& j : am.joints) {
    if (j.low_joint == kNone || j.joint.type_ == bsd::JointType::Ball) continue;
    q.at(scene.joints.at(j.low_joint).dof_pos_index) = j.joint.ref_;
  }
  for (const ApparentFloatingBase& fb : am.floating_bases) {
    if (fb.low_joint == kNone) continue;
    const ApparentLink& l = am.links.at(am.bodies.at(fb.body).root_link);
    const Quat& r = l.local_rotation;
    const Vec3& t = l.local_translation;
    const Real values[] = {t.x(), t.y(), t.z(), r.x(), r.y(), r.z(), r.w()};
    kavelune_core::data::write_f32_range(q, scene.joints.at(fb.low_joint).dof_pos_index, values);
  }
  return q;
}

void InitialDofPositions::world_data_for(
    const kavelune_core::AnySet& model,
    std::vector<std::unique_ptr<kavelune_core::Component>>& out) const {
  const auto& scene = model.get<km::LowPhyScene>();
  kavelune_core::data::DofKinematics dofs;
  dofs.dof_pos = dof_pos;
  dofs.dof_vel = kavelune_core::data::zero_dof_vector(scene.joints);
  dofs.dof_acc = dofs.dof_vel;
  out.push_back(kavelune_core::make_component<kavelune_core::data::DofKinematics>(std::move(dofs)));
}

}  // namespace kavelune_hl
