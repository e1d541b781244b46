#pragma once
// Contact detection: the collision stage of every step and forward pass, and
// the standalone detector of the motion planner's collision checker.
//
// Each candidate pair of the broad phase is skipped (same link, mocap with
// mocap or world, a link and its nearest non-virtual parent) or filed with
// the narrow phase's batch set: both shapes with world rotations, B's
// position relative to A's and the pair's margin. The batch set's manifolds
// become ContactData contacts in the contact sink.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "collision/phys-collision/collision_batches.h"
#include "kavelune-collision/data.h"
#include "kavelune-collision/type_paths.h"
#include "kavelune-core/stage.h"

namespace kavelune_collision {

struct DetectedPair {
  Index link_a = 0;  // 0 for a collider on a mocap body
  Index link_b = 0;
  Index collider_a = 0;
  Index collider_b = 0;
  Vec3 position_a = Vec3::Zero();  // the narrow phase's origin for the pair
  float margin = 0;
  bool plane_primitive = false;  // plane against cuboid or sphere
};

// Scratch of one detection run, pooled per thread. Its batch set carries the
// height-field plug-in, which splits every height-field pair into triangle
// pairs and reduces their contacts to one concave manifold per pair.
struct ContactDetector {
  phys_collision::CollisionBatches batches;
  std::vector<DetectedPair> pairs;

  ContactDetector();
};

struct DetectionSummary {
  std::optional<OrderedPair> first_pair;
  std::uint64_t contact_count = 0;
  std::uint64_t pairs_checked = 0;
  bool collision_free = true;
};

// The planner's detector: its own scratch and contacts.
struct StandaloneContactDetector {
  ContactDetector detector;
  ContactData contacts;

  void reset();
};

// Detects the contacts of the given collider pairs for a pose list shaped
// like GlobalTransforms (links, then mocap bodies). Shapes use the
// colliders' own sizes; no row data is built.
DetectionSummary detect_contacts(StandaloneContactDetector& d, const kavelune_core::AnySet& model,
                                 std::span<const kavelune_core::SpatialTransform> poses,
                                 std::span<const OrderedPair> pairs);

struct CollisionStage final : kavelune_core::StageOf<CollisionStage> {
  static constexpr std::string_view kTypePath = type_paths::kCollisionStage;
  void run(kavelune_core::RunContext& ctx) const override;
};

}  // namespace kavelune_collision
