#pragma once
// The planner's collision checker: is a chain configuration, or the straight
// joint-space motion between two, free of contact in one world?
//
// Three objects share the work. The CollisionChecker lives with its planner
// and depends only on the model and chain: the moving links (the chain and
// everything below it), the colliders in scope, the attached body, a broad
// phase whose traversal skips every part of the tree without a moving
// collider, and the pairs to ignore. A SceneSnapshot copies what the checker
// needs of one world (positions, mocap poses). A CollisionState is the
// per-call workspace: forward kinematics runs once on the snapshot, and every
// query then recomputes only the update links from those base transforms, so
// the order of queries never changes a result. The state also holds the
// search trees of the sampling planner, reused by every goal attempt.
//
// Caller errors are CollisionCheckError values; broken invariants are fatal.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "kavelune-broadphase/search.h"
#include "kavelune-collision/detect.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-hl/model/chain.h"
#include "motion-planner/rng.h"
#include "motion-planner/state_space.h"

namespace motion_planner {

using kavelune_core::SpatialTransform;
using kavelune_core::model::Index;
using OrderedPair = kavelune_core::model::OrderedPair;
using PairSet = std::unordered_set<OrderedPair, kavelune_broadphase::OrderedPairHash>;

struct CollisionCheckError {
  enum class Kind : std::uint8_t {
    ChainModelMismatch = 0,
    SnapshotLength = 1,
    ChainLength = 2,
    NonFinitePosition = 3,
    BadMotionResolution = 4,
    StateMismatch = 5,
    UnknownBody = 6,
  };
  Kind kind = Kind::StateMismatch;
  std::uint64_t expected = 0;  // SnapshotLength, ChainLength
  std::uint64_t got = 0;       // SnapshotLength, ChainLength; index of NonFinitePosition
  Real value = 0;              // NonFinitePosition, BadMotionResolution
  std::string name{};          // UnknownBody

  std::string to_string() const;
  static CollisionCheckError chain_length(std::uint64_t expected, std::uint64_t got) {
    return {Kind::ChainLength, expected, got, 0, {}};
  }
  static CollisionCheckError state_mismatch() { return {Kind::StateMismatch, 0, 0, 0, {}}; }
};

template <class T>
using CheckResult = std::expected<T, CollisionCheckError>;

// Positions and mocap poses of one world, stamped with a process-unique id
// (the first is 1); two snapshots of one world never share an id.
struct SceneSnapshot {
  std::vector<Real> dof_pos;
  std::vector<SpatialTransform> mocap_transforms;
  std::uint64_t id = 0;

  static SceneSnapshot from_world(const kavelune_core::AnySet& model,
                                  const kavelune_core::AnySet& world);
};

struct SceneSignature {
  std::uint64_t dof_pos = 0, links = 0, mocaps = 0, colliders = 0, snapshot_id = 0;
  friend bool operator==(const SceneSignature&, const SceneSignature&) = default;
};

// What one query works in: the model, the chain and the world's snapshot.
struct PlanningContext {
  const kavelune_core::AnySet& model;
  const kavelune_hl::Chain& chain;
  const SceneSnapshot& snapshot;

  // Variant 0 when the chain was built for another model, 1 when the
  // snapshot's position count is not the model's.
  static CheckResult<PlanningContext> bind(const kavelune_core::AnySet& model,
                                           const kavelune_hl::Chain& chain,
                                           const SceneSnapshot& snapshot);
  SceneSignature signature() const;
};

struct CollisionWorkspace {
  kavelune_broadphase::PairSearchScratch pair_search;
  std::vector<kavelune_broadphase::WorldBox> collider_world_aabbs;
  std::vector<OrderedPair> pairs;  // candidates of the last state check
  kavelune_core::data::LinkKinematics link_kinematics;
  std::vector<SpatialTransform> working;  // links, then mocap bodies
  std::vector<SpatialTransform> base;     // the snapshot's, computed once
  std::vector<Real> working_dof_pos;
  kavelune_collision::StandaloneContactDetector detector;
  std::vector<Real> interpolation;
  SceneSignature signature;

  explicit CollisionWorkspace(const PlanningContext& ctx);
  void reset_to_snapshot(const PlanningContext& ctx);
};

struct RrtNode {
  std::vector<Real> q;
  std::size_t parent = 0;
};

struct CollisionState {
  std::array<std::uint64_t, 2> chain_fingerprint{};
  PlannerRng rng;  // seeded by each user before use
  CollisionWorkspace workspace;
  std::vector<RrtNode> tree_a, tree_b;
  std::size_t tree_a_size = 0, tree_b_size = 0;  // nodes in use; storage is kept
  std::vector<Real> sample, extended, next;

  explicit CollisionState(const PlanningContext& ctx);
};

struct StateCheckReport {
  std::optional<OrderedPair> first_collision;
  std::uint64_t num_contacts = 0;
  std::uint64_t num_pairs_tested = 0;
  bool collision_free = true;
};

struct MotionCheckReport {
  std::optional<OrderedPair> first_collision;
  std::uint64_t num_contacts = 0;
  std::uint64_t num_pairs_tested = 0;
  std::optional<Real> collision_fraction;
  std::uint64_t states_checked = 0;
  bool collision_free = true;
};

struct Attachment {
  std::vector<Index> ignored_gripper_links;
  Index body_link = 0;
  Index mount_link = 0;
  SpatialTransform grasp;  // mount link frame to body link frame
};

class CollisionChecker {
 public:
  CollisionChecker(const kavelune_core::AnySet& model, const kavelune_hl::Chain& chain);

  // Moving links, then the attached body's link when it is not among them.
  std::vector<Index> update_links() const;
  const std::vector<Index>& scope_colliders() const { return scope_colliders_; }
  const PairSet& ignore_pairs() const { return ignore_pairs_; }
  const kavelune_broadphase::BvhBroadPhase& broad_phase() const { return *broad_phase_; }

  // The state binding check of every query: variant 5 unless the state was
  // built for this chain and for the context's model and snapshot.
  CheckResult<void> check_binding(const PlanningContext& ctx, const CollisionState& state) const;

  CheckResult<StateCheckReport> check_state(const PlanningContext& ctx, CollisionState& state,
                                            std::span<const Real> q) const;
  CheckResult<MotionCheckReport> check_motion(const PlanningContext& ctx, CollisionState& state,
                                              std::span<const Real> from, std::span<const Real> to,
                                              Real resolution, const JointStateSpace& space) const;
  // The end effector's pose for q: rotation (x, y, z, w) and position.
  CheckResult<kavelune_hl::Pose> end_effector_pose(const PlanningContext& ctx,
                                                   CollisionState& state,
                                                   std::span<const Real> q) const;
  // The snapshot's frame of the chain's first link's parent, or identity.
  kavelune_hl::RigidTransform chain_base_pose(const PlanningContext& ctx,
                                              const CollisionState& state) const;

  // Attachment and exclusion by body names; an unknown name (or a mocap body
  // to attach) is variant 6 and leaves the checker as it was.
  CheckResult<void> attach_body(const kavelune_core::AnySet& model, const std::string& body,
                                const std::string& mount_link,
                                const std::vector<std::string>& ignored_gripper_links,
                                const std::array<Real, 4>& quat_xyzw,
                                const std::array<Real, 3>& position);
  void detach_body(const kavelune_core::AnySet& model);
  CheckResult<void> set_excluded_bodies(const kavelune_core::AnySet& model,
                                        const std::vector<std::string>& names);
  void clear_excluded_bodies(const kavelune_core::AnySet& model);

 private:
  CheckResult<void> apply_chain_positions(const PlanningContext& ctx, CollisionState& state,
                                          std::span<const Real> q) const;
  void rebuild_scope(const kavelune_core::AnySet& model);
  void rebuild_ignore_pairs(const kavelune_core::AnySet& model);
  std::shared_ptr<const kavelune_broadphase::BvhBroadPhase> build_broad_phase(
      const kavelune_core::AnySet& model, std::span<const Index> links) const;

  std::array<std::uint64_t, 2> chain_fingerprint_{};
  std::size_t chain_dofs_ = 0;
  std::vector<Index> moving_links_;
  std::vector<Index> scope_colliders_;
  std::optional<Attachment> attachment_;
  std::shared_ptr<const kavelune_broadphase::BvhBroadPhase> broad_phase_;
  PairSet excluded_pairs_;
  PairSet ignore_pairs_;
};

// A link index by body name: the body's own link (the last of its range).
CheckResult<Index> resolve_attachable_link(const kavelune_core::AnySet& model,
                                           const std::string& name);

}  // namespace motion_planner
