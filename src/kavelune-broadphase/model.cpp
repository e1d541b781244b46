#include <atomic>

#include "kavelune-broadphase/model.h"

#include "kavel-utils/fatal.h"

namespace kavelune_broadphase {

using kavel_utils::fatal;

std::uint64_t InstanceId::draw() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {
// Any axis value other than 0..2 means x, as for plane normals.
std::uint64_t core_axis(int shape_axis) {
  return static_cast<std::uint64_t>(long_axis(shape_axis));
}
Aabb3 single_precision(const kavelune_core::model::BoxBounds& b) {
  return Aabb3{{float(b.min[0]), float(b.min[1]), float(b.min[2])},
               {float(b.max[0]), float(b.max[1]), float(b.max[2])}};
}
}  // namespace

std::optional<Aabb3> shape_local_box(const kavelune_core::model::Shape& shape, int shape_axis,
                                     const kavelune_core::AnySet& assets) {
  const auto b = kavelune_core::model::shape_local_bounds(shape, core_axis(shape_axis), assets);
  if (!b) return std::nullopt;
  return single_precision(*b);
}

Aabb3 primitive_local_box(const kavelune_core::model::Shape& shape, int shape_axis) {
  return single_precision(
      kavelune_core::model::primitive_local_bounds(shape, core_axis(shape_axis)));
}

Aabb3 inflate(const Aabb3& b, float margin) {
  if (margin == 0.0f) return b;
  const Vec3f m = Vec3f::Constant(margin);
  return make_aabb(box_min(b) - m, box_max(b) + m);
}

Aabb3 node_frame_box(const Aabb3& local, const ColliderEntry& collider) {
  const Vec3f center = collider.local_rotation * box_center(local) + collider.local_position;
  return oriented_box_aabb(collider.local_rotation, center, box_half_extents(local));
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
                                       const kavelune_core::AnySet& assets,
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
    const std::optional<Aabb3> box = shape_local_box(shapes[c].shape, topology.shape_axis, assets);
    if (!box) {  // an infinite plane
      m.unbounded_colliders.push_back(std::uint32_t(c));
      m.collider_shapes[c] = BroadPhaseShape::unbounded(margin);
      continue;
    }
    const Aabb3 local = inflate(*box, margin);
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
