#include <atomic>

#include "kavelune-broadphase/model.h"

#include "kavel-utils/fatal.h"

namespace kavelune_broadphase {

using kavel_utils::fatal;

std::uint64_t InstanceId::draw() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

Aabb3 primitive_local_box(ShapeKind kind, const std::array<float, 3>& s, int shape_axis) {
  const int axis = long_axis(shape_axis);
  auto along = [&](float length, float radius) {
    Vec3f h = Vec3f::Constant(radius);
    h[axis] = length;
    return Aabb3{-h, h};
  };
  switch (kind) {
    case ShapeKind::Sphere:
      if (!(s[0] > 0.0f)) fatal("assertion failed: radius > 0.0");
      return Aabb3{Vec3f::Constant(-s[0]), Vec3f::Constant(s[0])};
    case ShapeKind::Cylinder:
      if (!(s[1] > 0.0f)) fatal("assertion failed: radius > 0.0");
      if (!(s[0] > 0.0f)) fatal("assertion failed: half_height > 0.0");
      return along(s[0], s[1]);
    case ShapeKind::Capsule:
      if (!(s[0] >= 0.0f)) fatal("assertion failed: half_height >= 0.0");
      if (!(s[1] > 0.0f)) fatal("assertion failed: radius > 0.0");
      return along(s[0] + s[1], s[1]);
    case ShapeKind::Cuboid:
      for (int k = 0; k < 3; ++k)
        if (!(2.0f * s[k] > 0.0f)) fatal("assertion failed: length[{}] > 0.0", k);
      return Aabb3{Vec3f(-s[0], -s[1], -s[2]), Vec3f(s[0], s[1], s[2])};
    case ShapeKind::Ellipsoid:
      if (!(s[0] > 0.0f && s[1] > 0.0f && s[2] > 0.0f))
        fatal("Ellipsoid semi-axes must be positive");
      return Aabb3{Vec3f(-s[0], -s[1], -s[2]), Vec3f(s[0], s[1], s[2])};
    default:
      fatal("shape kind {} has no primitive box", std::uint32_t(kind));
  }
}

Aabb3 shape_local_box(const ColliderShape& shape, const AssetBounds& assets, int shape_axis) {
  switch (shape.kind) {
    case ShapeKind::HField:
      if (shape.asset >= assets.hfields.size()) fatal("invalid hfield id");
      return assets.hfields[shape.asset];
    case ShapeKind::ConvexHull:
      if (!assets.convex_hulls)
        fatal("missing runtime convex hull index for convex hull shape {}", shape.asset);
      if (shape.asset >= assets.convex_hulls->size())
        fatal("invalid convex hull id {} in runtime convex hull index", shape.asset);
      return (*assets.convex_hulls)[shape.asset];
    case ShapeKind::Sdf:
      if (!assets.sdfs) fatal("missing runtime SDF octree index for SDF shape {}", shape.asset);
      if (shape.asset >= assets.sdfs->size())
        fatal("invalid SDF octree id {} in runtime SDF octree index", shape.asset);
      return (*assets.sdfs)[shape.asset];
    default:
      return primitive_local_box(shape.kind, shape.sizes, shape_axis);
  }
}

Aabb3 inflate(const Aabb3& b, float margin) {
  if (margin == 0.0f) return b;
  const Vec3f m = Vec3f::Constant(margin);
  return Aabb3{b.min - m, b.max + m};
}

Aabb3 node_frame_box(const Aabb3& local, const ColliderEntry& collider) {
  const Vec3f center = collider.local_rotation * local.center() + collider.local_position;
  return Aabb3::from_oriented_box(collider.local_rotation, center, local.half_extents());
}

StaticColliderGrid build_static_colliders(const SceneTopology& topology,
                                          std::span<const BroadPhaseShape> shapes) {
  const auto list = topology.own_colliders.of(0);
  std::vector<std::optional<Aabb3>> boxes(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint64_t c = list[i];
    const WorldBox wb = collider_world_box(shapes[c], topology.colliders[c], NodePose{});
    if (wb.bounded) boxes[i] = wb.box;
  }
  // The world link's list is ascending, so an item's box is found by search.
  auto box_of = [&](std::uint64_t c) -> const Aabb3* {
    const auto it = std::lower_bound(list.begin(), list.end(), c);
    if (it == list.end() || *it != c) return nullptr;
    const auto& b = boxes[std::size_t(it - list.begin())];
    return b ? &*b : nullptr;
  };
  return StaticColliderGrid::build(list, box_of);
}

BroadPhaseModel make_broad_phase_model(SceneTopology topology, std::vector<ColliderShape> shapes,
                                       const AssetBounds& assets,
                                       std::optional<float> margin_override) {
  if (shapes.size() != topology.colliders.size()) {
    fatal("{} collider shapes for {} colliders", shapes.size(), topology.colliders.size());
  }
  BroadPhaseModel m;
  m.margin_override = margin_override;
  m.node_local_boxes.assign(topology.node_count(), std::nullopt);
  m.collider_shapes.resize(shapes.size());
  for (std::size_t c = 0; c < shapes.size(); ++c) {
    const float margin = margin_override ? *margin_override : shapes[c].margin;
    if (shapes[c].kind == ShapeKind::InfinitePlane) {
      m.unbounded_colliders.push_back(std::uint32_t(c));
      m.collider_shapes[c] = BroadPhaseShape::unbounded(margin);
      continue;
    }
    const Aabb3 local = inflate(shape_local_box(shapes[c], assets, topology.shape_axis), margin);
    m.collider_shapes[c] = BroadPhaseShape::bounded(local);
    grow(m.node_local_boxes[topology.colliders[c].node],
         node_frame_box(local, topology.colliders[c]));
  }
  const auto roots = topology.children.of(0);
  m.root_nodes.assign(roots.begin(), roots.end());
  m.static_colliders = build_static_colliders(topology, m.collider_shapes);
  m.topology = std::move(topology);
  m.model_shapes = std::move(shapes);
  return m;
}

std::shared_ptr<const BroadPhaseSearch> make_bvh(BvhFilterSet filter) {
  return std::make_shared<const BvhBroadPhase>(std::move(filter));
}

std::shared_ptr<const BroadPhaseSearch> make_search_by_name(
    std::string_view name, const SceneTopology& topology,
    std::vector<std::optional<IgnoreCollisionGroup>> groups, const CollisionIgnores& ignores) {
  if (name == "BruteForce") {
    return std::make_shared<const BruteForceBroadPhase>(
        full_pair_filter(std::move(groups), ignores));
  }
  if (name == "Grid") {
    return std::make_shared<const GridBroadPhase>(full_pair_filter(std::move(groups), ignores));
  }
  return make_bvh(full_filter_set(topology, std::move(groups), ignores));
}

}  // namespace kavelune_broadphase
