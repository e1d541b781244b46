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

namespace kavelune_broadphase {

// The model shape kinds, with their stored tags.
enum class ShapeKind : std::uint32_t {
  Sphere = 0,         // sizes: radius
  Cylinder = 1,       // sizes: half height, radius
  Capsule = 2,        // sizes: half height, radius
  Cuboid = 3,         // sizes: half extents
  Ellipsoid = 4,      // sizes: semi-axes
  InfinitePlane = 5,  // none
  HField = 6,         // asset: height-field index
  ConvexHull = 7,     // asset: runtime convex hull id
  Sdf = 8,            // asset: runtime SDF id
};

struct ColliderShape {
  ShapeKind kind = ShapeKind::Sphere;
  std::array<float, 3> sizes{0, 0, 0};
  std::uint64_t asset = 0;
  float margin = 0.0f;
};

// Local boxes of the asset-backed shapes. Hulls and SDFs are optional model
// components: absent lists give the compile's "missing ..." errors.
struct AssetBounds {
  std::vector<Aabb3> hfields;
  std::optional<std::vector<Aabb3>> convex_hulls;
  std::optional<std::vector<Aabb3>> sdfs;
};

// Local box of a primitive, with the shape checks' fatal texts. `sizes` are
// in the model shape's order (see ShapeKind).
Aabb3 primitive_local_box(ShapeKind kind, const std::array<float, 3>& sizes, int shape_axis);

// Local box of any bounded shape (asset ids checked), not yet inflated.
Aabb3 shape_local_box(const ColliderShape& shape, const AssetBounds& assets, int shape_axis);

// Inflates a box by a non-zero margin on every side.
Aabb3 inflate(const Aabb3& b, float margin);

// The box of a collider's local box in its node's frame.
Aabb3 node_frame_box(const Aabb3& local, const ColliderEntry& collider);

// A process-unique number per model object. A copy is a new model (it may
// be changed apart from the original), so it draws a new number.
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
  static constexpr std::string_view kTypePath =
      "kavelune_broadphase::impls::model::BroadPhaseModel";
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

BroadPhaseModel make_broad_phase_model(SceneTopology topology, std::vector<ColliderShape> shapes,
                                       const AssetBounds& assets,
                                       std::optional<float> margin_override);

// The world link's colliders boxed at the identity pose, then gridded.
StaticColliderGrid build_static_colliders(const SceneTopology& topology,
                                          std::span<const BroadPhaseShape> shapes);

// The model component: a shared handle to the installed search.
struct BroadPhaseAlgorithm {
  static constexpr std::string_view kTypePath =
      "kavelune_broadphase::impls::model::BroadPhaseAlgorithm";
  std::shared_ptr<const BroadPhaseSearch> search;
};

// The search objects built from the model, as the compile and the desktop
// app's algorithm swap make them.
std::shared_ptr<const BroadPhaseSearch> make_bvh(BvhFilterSet filter);
std::shared_ptr<const BroadPhaseSearch> make_search_by_name(
    std::string_view name, const SceneTopology& topology,
    std::vector<std::optional<IgnoreCollisionGroup>> groups, const CollisionIgnores& ignores);

}  // namespace kavelune_broadphase
