#include "motion-planner/collision_checker.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"
#include "kavelune-broadphase/builder.h"
#include "kavelune-broadphase/model.h"
#include "kavelune-core/model/model_uid.h"
#include "kavelune-hl/model/apparent_model.h"
#include "kavelune-ik/chain_kinematics.h"

namespace motion_planner {

namespace km = kavelune_core::model;
namespace kd = kavelune_core::data;
namespace kb = kavelune_broadphase;
using kavel_utils::check_index;
using kavel_utils::fatal;
using kavelune_core::AnySet;

std::string CollisionCheckError::to_string() const {
  switch (kind) {
    case Kind::ChainModelMismatch:
      return "link chain belongs to a different model";
    case Kind::SnapshotLength:
      return fmt::format("snapshot dof position length mismatch: expected {}, got {}", expected,
                         got);
    case Kind::ChainLength:
      return fmt::format("chain dof position length mismatch: expected {}, got {}", expected, got);
    case Kind::NonFinitePosition:
      return fmt::format("chain dof position at index {} is not finite: {}", got,
                         kavel_utils::display_number(value));
    case Kind::BadMotionResolution:
      return "motion resolution must be finite and positive: " + kavel_utils::display_number(value);
    case Kind::StateMismatch:
      return "collision state belongs to a different model shape";
    case Kind::UnknownBody:
      return "unknown body name for collision exclusion: " + name;
  }
  return {};
}

namespace {

std::atomic<std::uint64_t> g_snapshot_ids{1};

SceneSignature scene_signature(const km::LowPhyScene& s, std::uint64_t snapshot_id) {
  return {s.num_dof_pos, s.links.size(), s.mocaps.size(), s.colliders.size(), snapshot_id};
}

kavelune_hl::RigidTransform to_rigid(const SpatialTransform& x) {
  return {x.E.transpose(), x.r};
}

// The transform index of an apparent link's carrier and its local offset.
struct Carrier {
  std::size_t index;
  const std::optional<kavelune_hl::LocalFrame>* local;
};
Carrier carrier_of(const kavelune_hl::ApparentModel& m, const km::LowPhyScene& s, Index link) {
  check_index(link, m.link_frames.size(), "link frame");
  const kavelune_hl::LinkLower& l = m.link_frames[link];
  const std::size_t at =
      l.ty == kavelune_hl::LinkLower::Ty::Mocap ? s.links.size() + l.index : l.carrier();
  return {at, &l.local};
}

kavelune_hl::RigidTransform with_local(const kavelune_hl::RigidTransform& T,
                                       const std::optional<kavelune_hl::LocalFrame>& local) {
  return local ? T * kavelune_hl::RigidTransform{local->R, local->t} : T;
}

}  // namespace

SceneSnapshot SceneSnapshot::from_world(const AnySet& model, const AnySet& world) {
  const auto& scene = model.get_data<km::LowPhyScene>();
  const auto* transforms = world.try_get<kd::GlobalTransforms>();
  SceneSnapshot s;
  for (std::size_t m = 0; m < scene.mocaps.size(); ++m) {
    if (transforms) {
      const std::size_t at = scene.links.size() + m;
      check_index(at, transforms->items.size(), "mocap transform");
      s.mocap_transforms.push_back(transforms->items[at]);
    } else {
      s.mocap_transforms.push_back(scene.mocaps[m].pose);
    }
  }
  s.id = g_snapshot_ids.fetch_add(1);
  s.dof_pos = world.get_data<kd::DofKinematics>().dof_pos;
  return s;
}

CheckResult<PlanningContext> PlanningContext::bind(const AnySet& model,
                                                   const kavelune_hl::Chain& chain,
                                                   const SceneSnapshot& snapshot) {
  if (model.get_data<km::ModelUid>().value != chain.model_uid) {
    return std::unexpected(CollisionCheckError{CollisionCheckError::Kind::ChainModelMismatch});
  }
  const auto& scene = model.get_data<km::LowPhyScene>();
  if (scene.num_dof_pos != snapshot.dof_pos.size()) {
    return std::unexpected(CollisionCheckError{CollisionCheckError::Kind::SnapshotLength,
                                               scene.num_dof_pos, snapshot.dof_pos.size()});
  }
  return PlanningContext{model, chain, snapshot};
}

SceneSignature PlanningContext::signature() const {
  return scene_signature(model.get_data<km::LowPhyScene>(), snapshot.id);
}

CollisionWorkspace::CollisionWorkspace(const PlanningContext& ctx) {
  reset_to_snapshot(ctx);
}

void CollisionWorkspace::reset_to_snapshot(const PlanningContext& ctx) {
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  signature = ctx.signature();
  const std::size_t nl = scene.links.size(), nm = scene.mocaps.size();
  link_kinematics.local_poses.resize(nl, SpatialTransform::identity());
  link_kinematics.velocities.resize(nl, kavelune_core::Vec6::Zero());
  link_kinematics.joint_velocities.resize(nl, kavelune_core::Vec6::Zero());
  kd::resize_link_pose_buffer(working, nl + nm);
  kd::resize_link_pose_buffer(base, nl + nm);
  working_dof_pos.resize(ctx.snapshot.dof_pos.size(), 0);
  pair_search.node_boxes.clear();
  pair_search.grid.reset();
  collider_world_aabbs.clear();
  pairs.clear();
  detector.reset();
  for (std::size_t m = 0; m < nm && m < ctx.snapshot.mocap_transforms.size(); ++m) {
    working[nl + m] = ctx.snapshot.mocap_transforms[m];
  }
  kd::DofKinematics dofs;
  dofs.dof_pos = kd::default_joint_positions(scene.joints);
  dofs.dof_vel = kd::zero_dof_vector(scene.joints);
  const std::size_t n = std::min(dofs.dof_pos.size(), ctx.snapshot.dof_pos.size());
  std::copy_n(ctx.snapshot.dof_pos.begin(), n, dofs.dof_pos.begin());
  kd::GlobalTransforms gt;
  gt.items = std::move(working);
  kd::forward_kinematics_chain(scene, link_kinematics, gt, dofs);
  working = std::move(gt.items);
  base = working;
  std::copy(ctx.snapshot.dof_pos.begin(), ctx.snapshot.dof_pos.end(), working_dof_pos.begin());
}

CollisionState::CollisionState(const PlanningContext& ctx)
    : chain_fingerprint(ctx.chain.fingerprint),
      rng(PlannerRng::seed_from(0)),
      workspace(ctx),
      sample(ctx.chain.dof_pos_indices.size(), 0),
      extended(ctx.chain.dof_pos_indices.size(), 0),
      next(ctx.chain.dof_pos_indices.size(), 0) {}

// ---- The checker -----------------------------------------------------------

CollisionChecker::CollisionChecker(const AnySet& model, const kavelune_hl::Chain& chain)
    : chain_fingerprint_(chain.fingerprint), chain_dofs_(chain.dof_pos_indices.size()) {
  const auto& scene = model.get_data<km::LowPhyScene>();
  std::vector<std::uint8_t> marked(scene.links.size(), 0);
  // Each chain link and its whole subtree moves with the chain.
  std::vector<Index> stack;
  for (Index l : chain.links) {
    stack.push_back(l);
    while (!stack.empty()) {
      const Index x = stack.back();
      stack.pop_back();
      check_index(x, marked.size(), "link");
      if (marked[x]) continue;
      marked[x] = 1;
      for (Index c : scene.links[x].children) stack.push_back(c);
    }
  }
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (marked[i]) moving_links_.push_back(i);
  }
  rebuild_scope(model);
}

std::vector<Index> CollisionChecker::update_links() const {
  std::vector<Index> links = moving_links_;
  if (attachment_ && std::find(links.begin(), links.end(), attachment_->body_link) == links.end()) {
    links.push_back(attachment_->body_link);
  }
  return links;
}

std::shared_ptr<const kb::BvhBroadPhase> CollisionChecker::build_broad_phase(
    const AnySet& model, std::span<const Index> links) const {
  const auto& scene = model.get_data<km::LowPhyScene>();
  const auto& bp = model.get_data<kb::BroadPhaseModel>();
  const auto& apparent = model.get_data<kavelune_hl::ApparentModel>();
  const std::size_t nodes = bp.topology.node_count();
  kb::ChainScopeFilter scope{std::vector<std::uint8_t>(nodes, 0),
                             std::vector<std::uint8_t>(nodes, 0)};
  for (Index l : links) {
    check_index(l, scene.links.size(), "link");
    check_index(l, nodes, "broad-phase node");
    if (!scene.links[l].colliders.empty()) scope.node_has_active_collider[l] = 1;
    for (std::optional<Index> x = l; x; x = scene.links[*x].parent) {
      check_index(*x, nodes, "broad-phase node");
      scope.subtree_has_active_collider[*x] = 1;
    }
  }
  auto groups = kb::collider_groups(kb::filter_input_of(apparent));
  const kb::NodeSummaries summaries = kb::node_summaries(bp.topology, groups);
  kb::BvhFilterSet set;
  set.traversal_filter =
      kb::BvhDisableSelfCollisionFilter{groups, summaries.self, summaries.subtree};
  set.pair_filter.self_collision = kb::DisableSelfCollisionPairFilter{std::move(groups)};
  set.pair_filter.ignores = kb::CollisionIgnorePairFilter{bp.collision_ignores};
  set.chain_scope = std::move(scope);
  return std::make_shared<const kb::BvhBroadPhase>(std::move(set));
}

void CollisionChecker::rebuild_scope(const AnySet& model) {
  const auto& scene = model.get_data<km::LowPhyScene>();
  const std::vector<Index> links = update_links();
  scope_colliders_.clear();
  for (Index l : links) {
    check_index(l, scene.links.size(), "link");
    for (Index c : scene.links[l].colliders) scope_colliders_.push_back(c);
  }
  broad_phase_ = build_broad_phase(model, links);
  rebuild_ignore_pairs(model);
}

void CollisionChecker::rebuild_ignore_pairs(const AnySet& model) {
  const auto& scene = model.get_data<km::LowPhyScene>();
  PairSet pairs = excluded_pairs_;
  if (attachment_) {
    const auto& body = scene.links.at(attachment_->body_link).colliders;
    for (Index v : body) {
      for (Index g : attachment_->ignored_gripper_links) {
        for (Index c : scene.links.at(g).colliders) {
          if (c != v) pairs.insert(OrderedPair::make(v, c));
        }
      }
    }
  }
  ignore_pairs_ = std::move(pairs);
}

CheckResult<Index> resolve_attachable_link(const AnySet& model, const std::string& name) {
  const auto& m = model.get_data<kavelune_hl::ApparentModel>();
  auto it = m.body_names.find(name);
  if (it == m.body_names.end()) {
    return std::unexpected(
        CollisionCheckError{CollisionCheckError::Kind::UnknownBody, 0, 0, 0, name});
  }
  const kavelune_hl::ApparentBody& b = m.bodies.at(it->second);
  const auto& lower = m.link_frames.at(b.root_link);
  if ((b.kind.tag == kavelune_hl::BodyKind::Tag::Fixed && b.kind.mocap) ||
      lower.ty == kavelune_hl::LinkLower::Ty::Mocap) {
    std::string quoted;
    kavel_utils::append_debug_str(quoted, name);
    return std::unexpected(CollisionCheckError{CollisionCheckError::Kind::UnknownBody, 0, 0, 0,
                                               quoted + " (mocap bodies cannot be attached)"});
  }
  return lower.carrier();
}

CheckResult<void> CollisionChecker::attach_body(const AnySet& model, const std::string& body,
                                                const std::string& mount,
                                                const std::vector<std::string>& grippers,
                                                const std::array<Real, 4>& q,
                                                const std::array<Real, 3>& p) {
  const auto body_link = resolve_attachable_link(model, body);
  if (!body_link) return std::unexpected(body_link.error());
  const auto mount_link = resolve_attachable_link(model, mount);
  if (!mount_link) return std::unexpected(mount_link.error());
  std::vector<Index> gripper_links;
  for (const std::string& g : grippers) {
    const auto l = resolve_attachable_link(model, g);
    if (!l) return std::unexpected(l.error());
    gripper_links.push_back(*l);
  }
  const Real x = q[0], y = q[1], z = q[2], w = q[3];
  kavelune_ik::Mat3 R;
  R << w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y),  //
      2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x),   //
      2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z;
  attachment_ = Attachment{std::move(gripper_links), *body_link, *mount_link,
                           SpatialTransform{R.transpose(), kavelune_ik::Vec3(p[0], p[1], p[2])}};
  rebuild_scope(model);
  return {};
}

void CollisionChecker::detach_body(const AnySet& model) {
  attachment_.reset();
  rebuild_scope(model);
}

CheckResult<void> CollisionChecker::set_excluded_bodies(const AnySet& model,
                                                        const std::vector<std::string>& names) {
  const auto& m = model.get_data<kavelune_hl::ApparentModel>();
  PairSet pairs;
  for (const std::string& name : names) {
    auto it = m.body_names.find(name);
    if (it == m.body_names.end()) {
      return std::unexpected(
          CollisionCheckError{CollisionCheckError::Kind::UnknownBody, 0, 0, 0, name});
    }
    const kavelune_hl::ApparentBody& b = m.bodies.at(it->second);
    for (Index l = b.root_link; l < b.root_link + b.link_count; ++l) {
      for (Index g : m.links.at(l).geoms) {
        const kavelune_hl::LowGeometryMap& gm = m.low_geometry_maps.at(g);
        for (Index c = gm.first_collider; c < gm.first_collider + gm.collider_count; ++c) {
          for (Index u : scope_colliders_) {
            if (u != c) pairs.insert(OrderedPair::make(c, u));
          }
        }
      }
    }
  }
  excluded_pairs_ = std::move(pairs);
  rebuild_ignore_pairs(model);
  return {};
}

void CollisionChecker::clear_excluded_bodies(const AnySet& model) {
  excluded_pairs_.clear();
  rebuild_ignore_pairs(model);
}

// ---- Queries ---------------------------------------------------------------

CheckResult<void> CollisionChecker::check_binding(const PlanningContext& ctx,
                                                  const CollisionState& state) const {
  if (chain_fingerprint_ != ctx.chain.fingerprint ||
      state.chain_fingerprint != ctx.chain.fingerprint ||
      ctx.chain.dof_pos_indices.size() != chain_dofs_ ||
      state.workspace.signature != ctx.signature()) {
    return std::unexpected(CollisionCheckError::state_mismatch());
  }
  return {};
}

CheckResult<void> CollisionChecker::apply_chain_positions(const PlanningContext& ctx,
                                                          CollisionState& state,
                                                          std::span<const Real> q) const {
  CollisionWorkspace& ws = state.workspace;
  if (ws.signature != ctx.signature())
    return std::unexpected(CollisionCheckError::state_mismatch());
  const auto& idx = ctx.chain.dof_pos_indices;
  if (q.size() != idx.size()) {
    return std::unexpected(CollisionCheckError::chain_length(idx.size(), q.size()));
  }
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (!std::isfinite(q[i])) {
      return std::unexpected(
          CollisionCheckError{CollisionCheckError::Kind::NonFinitePosition, 0, i, q[i], {}});
    }
  }
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  std::copy(ctx.snapshot.dof_pos.begin(), ctx.snapshot.dof_pos.end(), ws.working_dof_pos.begin());
  for (std::size_t i = 0; i < idx.size(); ++i) {
    check_index(idx[i], ws.working_dof_pos.size(), "dof position");
    ws.working_dof_pos[idx[i]] = q[i];
  }
  std::copy(ws.base.begin(), ws.base.end(), ws.working.begin());
  static const Real kZero[3] = {0, 0, 0};
  auto update = [&](Index link) {
    if (attachment_ && link == attachment_->body_link) {
      check_index(attachment_->mount_link, ws.working.size(), "link transform");
      ws.working[link] = ws.working[attachment_->mount_link].then(attachment_->grasp);
      return;
    }
    check_index(link, scene.links.size(), "link");
    const km::SceneLink& l = scene.links[link];
    if (!l.parent) fatal("The non-root link must have a parent");
    const km::SceneJoint& j = scene.joints.at(l.joint);
    if (j.dof_pos_index + j.pos_count() > ws.working_dof_pos.size()) {
      fatal("range end index {} out of range for slice of length {}",
            j.dof_pos_index + j.pos_count(), ws.working_dof_pos.size());
    }
    const km::JointMotion jm =
        kd::joint_motion(j, ws.working_dof_pos.data() + j.dof_pos_index, kZero);
    const SpatialTransform local = l.joint_frame.then(jm.transform);
    ws.link_kinematics.local_poses.at(link) = local;
    ws.working[link] = ws.working.at(*l.parent).then(local);
  };
  for (Index l : moving_links_) update(l);
  if (attachment_ && std::find(moving_links_.begin(), moving_links_.end(),
                               attachment_->body_link) == moving_links_.end()) {
    update(attachment_->body_link);
  }
  return {};
}

CheckResult<StateCheckReport> CollisionChecker::check_state(const PlanningContext& ctx,
                                                            CollisionState& state,
                                                            std::span<const Real> q) const {
  if (auto r = apply_chain_positions(ctx, state, q); !r) return std::unexpected(r.error());
  CollisionWorkspace& ws = state.workspace;
  if (ws.signature != ctx.signature())
    return std::unexpected(CollisionCheckError::state_mismatch());
  const auto& bp = ctx.model.get_data<kb::BroadPhaseModel>();
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  kb::BroadPhaseContext bctx{int(scene.shape_axis),
                             bp.topology,
                             ws.working,
                             bp.collider_shapes,
                             bp.node_local_boxes,
                             bp.unbounded_colliders,
                             kavel_utils::object_pool_slot(),
                             ws.pair_search,
                             ws.collider_world_aabbs,
                             bp.static_colliders,
                             ws.pairs};
  broad_phase_->run(bctx);
  if (!ignore_pairs_.empty()) {
    std::erase_if(ws.pairs, [&](const OrderedPair& p) { return ignore_pairs_.contains(p); });
  }
  const kavelune_collision::DetectionSummary d =
      kavelune_collision::detect_contacts(ws.detector, ctx.model, ws.working, ws.pairs);
  return StateCheckReport{d.first_pair, d.contact_count, ws.pairs.size(), d.contact_count == 0};
}

CheckResult<MotionCheckReport> CollisionChecker::check_motion(
    const PlanningContext& ctx, CollisionState& state, std::span<const Real> from,
    std::span<const Real> to, Real resolution, const JointStateSpace& space) const {
  auto finite = [](std::span<const Real> q) -> CheckResult<void> {
    for (std::size_t i = 0; i < q.size(); ++i) {
      if (!std::isfinite(q[i])) {
        return std::unexpected(
            CollisionCheckError{CollisionCheckError::Kind::NonFinitePosition, 0, i, q[i], {}});
      }
    }
    return {};
  };
  if (from.size() != chain_dofs_) {
    return std::unexpected(CollisionCheckError::chain_length(chain_dofs_, from.size()));
  }
  if (auto r = finite(from); !r) return std::unexpected(r.error());
  if (to.size() != from.size()) {
    return std::unexpected(CollisionCheckError::chain_length(from.size(), to.size()));
  }
  if (auto r = finite(to); !r) return std::unexpected(r.error());
  if (!(std::isfinite(resolution) && resolution > 0)) {
    return std::unexpected(
        CollisionCheckError{CollisionCheckError::Kind::BadMotionResolution, 0, 0, resolution, {}});
  }
  const Real d = space.distance(from, to);
  const Real steps_f = std::ceil(d / resolution);
  std::uint64_t n = std::isnan(steps_f)
                        ? 1
                        : std::max<std::uint64_t>(steps_f >= 18446744073709551616.0f
                                                      ? ~std::uint64_t{0}
                                                      : (steps_f > 0 ? std::uint64_t(steps_f) : 0),
                                                  1);
  std::vector<Real> buf = std::move(state.workspace.interpolation);
  buf.resize(space.dof_count(), 0);
  MotionCheckReport out;
  for (std::uint64_t k = 0;; ++k) {
    const Real t = Real(k) / Real(n);
    space.interpolate(from, to, t, buf);
    auto r = check_state(ctx, state, buf);
    if (!r) return std::unexpected(r.error());
    if (!r->collision_free) {
      out = {r->first_collision, r->num_contacts, r->num_pairs_tested, t, k + 1, false};
      state.workspace.interpolation = std::move(buf);
      return out;
    }
    if (k == n) break;
  }
  out.states_checked = n + 1;
  out.collision_free = true;
  state.workspace.interpolation = std::move(buf);
  return out;
}

CheckResult<kavelune_hl::Pose> CollisionChecker::end_effector_pose(const PlanningContext& ctx,
                                                                   CollisionState& state,
                                                                   std::span<const Real> q) const {
  if (auto r = apply_chain_positions(ctx, state, q); !r) return std::unexpected(r.error());
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  const auto& m = ctx.model.get_data<kavelune_hl::ApparentModel>();
  const Carrier c = carrier_of(m, scene, ctx.chain.apparent_links.back());
  check_index(c.index, state.workspace.working.size(), "link transform");
  const kavelune_hl::RigidTransform T =
      with_local(to_rigid(state.workspace.working[c.index]), *c.local);
  kavelune_hl::Pose pose{kavelune_ik::quat_from_matrix(T.R), T.t};
  if (ctx.chain.end_effector_offset) pose = pose * *ctx.chain.end_effector_offset;
  return pose;
}

kavelune_hl::RigidTransform CollisionChecker::chain_base_pose(const PlanningContext& ctx,
                                                              const CollisionState& state) const {
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  const auto& m = ctx.model.get_data<kavelune_hl::ApparentModel>();
  const auto& parent = m.links.at(ctx.chain.apparent_links.front()).parent;
  if (!parent) return {};
  const Carrier c = carrier_of(m, scene, *parent);
  check_index(c.index, state.workspace.base.size(), "link transform");
  return with_local(to_rigid(state.workspace.base[c.index]), *c.local);
}

}  // namespace motion_planner
