#pragma once
// kavelune-raycast: closest-hit raycasts against one world's colliders.
//
// Design note
// -----------
// A query runs in two phases. The broad pass turns the world boxes that the
// last broad-phase stage left in a BroadPhaseWorkspace (one per collider,
// whatever search the model uses: BVH, grid or brute force) into candidates
// by a ray-box slab test, then adds the unbounded colliders (planes) by a
// ray-plane test. The narrow pass casts the ray exactly against each
// candidate's shape at its current world pose (primitives in closed form,
// hulls, SDFs and height fields through the narrow phase's storages) in the
// order of their box entries (ties by collider) and keeps the nearest hit,
// stopping at the first box entered beyond the best hit so far, so the hit
// does not depend on the order the broad pass found the boxes in. Per-world size overrides
// (GeomSizes) size the exact shapes. Everything is read-only on model and world; the candidate list
// comes from the calling thread's pool, so a warm query allocates nothing and queries on one world
// may run on many threads at once.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavelune-broadphase/workspace.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/collider.h"
#include "kavelune-core/spatial.h"

namespace kavelune_collision {
struct ComplexLowCollisionShapes;
}

namespace kavelune_raycast {

using kavelune_core::AnySet;
using Vec3f = Eigen::Vector3f;
using Quatf = Eigen::Quaternionf;
using Index = std::uint64_t;

struct RayQuery {
  Vec3f origin = Vec3f::Zero();
  Vec3f direction = Vec3f::UnitX();  // unit length
  float max_distance = 0;
  // A ray starting inside a shape hits it at 0 with normal -direction; else
  // that shape is passed through.
  bool enable_inside_hit = false;
};

struct RaycastHit {
  Index collider_index = 0;
  float distance = 0;
  Vec3f normal = Vec3f::Zero();  // world
};

struct RayCandidate {
  Index collider = 0;
  float entry = 0;  // where the ray enters the collider's world box (unclamped)
};

struct RaycastError {
  enum class Kind : std::uint8_t { WorkspaceMissing };
  Kind kind = Kind::WorkspaceMissing;
  std::string message;
  static RaycastError workspace_missing() {
    return {Kind::WorkspaceMissing,
            "immediate raycast requires BroadPhaseModel::report_flags.workspace = true and a "
            "completed BroadPhase stage"};
  }
};

// A bounding-volume tree over the bounded world boxes of a workspace, for
// callers that cast many rays against one world state (lidars): the broad
// pass then visits the boxes along the ray instead of every box. Built by
// median splits on the longest axis of the centres, at most four boxes a
// leaf; rebuilding keeps the storage, so a warm rebuild allocates nothing.
struct RayBoxTree {
  static constexpr std::string_view kTypePath = "kavelune_raycast::RayBoxTree";
  struct Node {
    Vec3f min = Vec3f::Zero(), max = Vec3f::Zero();
    std::uint32_t first = 0;  // leaf: first entry of `colliders`; inner: right child
    std::uint32_t count = 0;  // leaf: its boxes; inner: 0 (the left child follows)
  };
  std::vector<Node> nodes;
  std::vector<std::uint32_t> colliders;  // leaf order
  std::vector<Vec3f> centres;            // scratch of the build, per collider

  void build(std::span<const kavelune_broadphase::WorldBox> boxes);
  // Appends the bounded boxes the ray enters within its length (never
  // clears), as the linear pass would.
  void collect(std::span<const kavelune_broadphase::WorldBox> boxes, const Vec3f& origin,
               const Vec3f& inv_dir, float limit, std::vector<RayCandidate>& out) const;

 private:
  std::uint32_t build_range(std::span<const kavelune_broadphase::WorldBox> boxes,
                            std::uint32_t first, std::uint32_t count);
};

// What one query reads: the model, the world and a filled workspace for it;
// optionally a tree over that workspace's boxes, built after it was filled.
struct RaycastContext {
  const AnySet& model;
  const AnySet& world;
  const kavelune_broadphase::BroadPhaseWorkspace& workspace;
  const RayBoxTree* tree = nullptr;
};

// Ray against a box: the entry parameter when min(limit, exit) >= max(entry, 0).
std::optional<float> ray_box(const Vec3f& origin, const Vec3f& inv_dir, const Vec3f& mn,
                             const Vec3f& mx, float limit);

// Appends the broad pass's candidates (never clears).
void collect_ray_candidates(const RaycastContext& ctx, const RayQuery& ray,
                            std::vector<RayCandidate>& out);

// The ray against one model shape at a world pose; the scene's shape axis
// orients cylinders, capsules, planes and height fields.
std::optional<std::pair<float, Vec3f>> raycast_shape(
    const kavelune_core::model::Shape& shape,
    const kavelune_collision::ComplexLowCollisionShapes* complex, const Quatf& rotation,
    const Vec3f& translation, std::uint64_t shape_axis, const RayQuery& ray);

std::optional<RaycastHit> raycast_closest(const RaycastContext& ctx, const RayQuery& ray);
// The same, never hitting a collider of `excluded` (ascending, distinct).
std::optional<RaycastHit> raycast_closest_excluding(const RaycastContext& ctx, const RayQuery& ray,
                                                    std::span<const Index> excluded);

// The immediate raycast of a world: its exported broad-phase workspace, or
// the workspace-missing error.
std::expected<std::optional<RaycastHit>, RaycastError> immediate_raycast(const AnySet& model,
                                                                         const AnySet& world,
                                                                         const RayQuery& ray);

}  // namespace kavelune_raycast
