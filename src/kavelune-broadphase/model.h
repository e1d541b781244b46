#pragma once
// The broad-phase model: what the search needs of a compiled scene, prepared
// once at compile time and shared read-only by every world. Per collider its
// local bounds (inflated by the margin); per node the union of its colliders'
// node-frame boxes; the world link's colliders boxed and gridded once; the
// infinite planes apart, since they have no box.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kavelune-broadphase/filters.h"
#include "kavelune-broadphase/search.h"
#include "kavelune-broadphase/type_paths.h"
#include "kavelune-core/anyset.h"
#include "kavelune-core/model/hfield.h"

namespace kavelune_broadphase {

// A collider's model shape and its own margin, kept per collider for the
// per-world size refresh.
struct ColliderShape {
  kavelune_core::model::Shape shape;
  float margin = 0.0f;
};

// The local box (not inflated) of a shape in its collider's frame, by the
// core's shape table, in single precision; nothing for an infinite plane.
// Asset-backed shapes read their boxes from `assets` (a model set).
std::optional<Aabb3> shape_local_box(const kavelune_core::model::Shape& shape, int shape_axis,
                                     const kavelune_core::AnySet& assets);

// The same for a sphere, cylinder, capsule, cuboid or ellipsoid, which needs
// no assets.
Aabb3 primitive_local_box(const kavelune_core::model::Shape& shape, int shape_axis);

// Inflates a box by a non-zero margin on every side.
Aabb3 inflate(const Aabb3& b, float margin);

// The box of a collider's local box in its node's frame.
Aabb3 node_frame_box(const Aabb3& local, const ColliderEntry& collider);

// A process-unique number per model object. A copy is a new model (it may
// be changed apart from the original), so it draws a new number. `draw` is
// the broad phase's one source of process-unique numbers.
struct InstanceId {
  std::uint64_t value;
  InstanceId() : value(draw()) {}
  InstanceId(const InstanceId&) : value(draw()) {}
  InstanceId& operator=(const InstanceId&) {
    value = draw();
    return *this;
  }
  static std::uint64_t draw();
};

struct BroadPhaseModel {
  static constexpr std::string_view kTypePath = type_paths::kBroadPhaseModel;
  StaticColliderGrid static_colliders;
  std::vector<std::optional<Aabb3>> node_local_boxes;  // per node
  std::vector<BroadPhaseShape> collider_shapes;        // per collider
  std::vector<std::uint64_t> root_nodes;
  std::optional<float> margin_override;
  CollisionIgnores collision_ignores;
  std::vector<std::uint32_t> unbounded_colliders;  // ascending
  bool export_workspace = false;
  bool export_pairs = false;
  // The scene's node forest and collider list as the searches read them.
  SceneTopology topology;
  // Per collider, the model shape (kept for the per-world size refresh).
  std::vector<ColliderShape> model_shapes;
  // Identity of this model's bounds for caches in per-thread scratch.
  InstanceId instance;
};

// `assets` is the model set holding the asset boxes (only read for
// height-field, convex-hull and SDF colliders).
BroadPhaseModel make_broad_phase_model(SceneTopology topology, std::vector<ColliderShape> shapes,
                                       const kavelune_core::AnySet& assets,
                                       std::optional<float> margin_override);

// The world link's colliders boxed at the identity pose, then gridded.
StaticColliderGrid build_static_colliders(const SceneTopology& topology,
                                          std::span<const BroadPhaseShape> shapes);

// The model component: a shared handle to the installed search.
struct BroadPhaseAlgorithm {
  static constexpr std::string_view kTypePath = type_paths::kBroadPhaseAlgorithm;
  std::shared_ptr<const BroadPhaseSearch> search;
};

// The search objects built from the model, as the compile and the desktop
// app's algorithm swap make them.
std::shared_ptr<const BroadPhaseSearch> make_bvh(BvhFilterSet filter);
std::shared_ptr<const BroadPhaseSearch> make_search_by_name(
    std::string_view name, const SceneTopology& topology,
    std::vector<std::optional<IgnoreCollisionGroup>> groups, const CollisionIgnores& ignores);

}  // namespace kavelune_broadphase
