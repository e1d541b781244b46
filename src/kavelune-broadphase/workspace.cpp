#include "kavelune-broadphase/workspace.h"

#include "kavel-utils/fatal.h"

namespace kavelune_broadphase {

void BroadPhaseWorkspace::clear() {
  bounds_source.reset();
  pair_search.grid.reset();
  pair_search.node_boxes.clear();
  pair_search.last_kind = 0;
  collider_world_aabbs.clear();
}

bool refresh_world_shapes(BroadPhaseWorldShapes& ws, const BroadPhaseModel& model,
                          std::span<const std::uint64_t> collider_geom, const GeomSizes& sizes,
                          bool force) {
  if (!force && ws.shape_revision == sizes.revision && ws.model_instance == model.instance.value) {
    return false;
  }
  const SceneTopology& topo = model.topology;
  ws.shape_revision = sizes.revision;
  ws.model_instance = model.instance.value;
  ws.token = InstanceId::draw();  // the same process-unique counter
  ws.collider_shapes = model.collider_shapes;
  ws.node_local_boxes.assign(topo.node_count(), std::nullopt);
  for (std::size_t c = 0; c < ws.collider_shapes.size(); ++c) {
    if (!ws.collider_shapes[c].is_bounded()) continue;
    const ColliderShape& shape = model.model_shapes[c];
    using kavelune_core::model::ShapeKind;
    const bool primitive = shape.shape.kind <= ShapeKind::Ellipsoid;
    // A collider made from no geom keeps the model's bounds.
    const std::uint64_t geom = c < collider_geom.size() ? collider_geom[c] : kNoGeom;
    if (primitive && geom != kNoGeom) {
      kavel_utils::check_index(geom, sizes.sizes.size(), "geom sizes");
      const auto& s = sizes.sizes[geom];
      kavelune_core::model::Shape sized = shape.shape;
      sized.sizes = {s[0], s[1], s[2]};
      if (sized.kind == ShapeKind::Cylinder || sized.kind == ShapeKind::Capsule) {
        sized.sizes = {s[1], s[0], 0};  // the model's order: half height, radius
      }
      const float margin = model.margin_override ? *model.margin_override : shape.margin;
      ws.collider_shapes[c] =
          BroadPhaseShape::bounded(inflate(primitive_local_box(sized, topo.shape_axis), margin));
    }
    grow(ws.node_local_boxes[topo.colliders[c].node],
         node_frame_box(ws.collider_shapes[c].local_box, topo.colliders[c]));
  }
  ws.static_colliders = build_static_colliders(topo, ws.collider_shapes);
  return true;
}

void compute_pairs(const kavelune_core::AnySet& model, kavelune_core::AnySet& world,
                   std::span<const NodeTransform> transforms, BroadPhaseWorkspace& ws,
                   kavel_utils::WorkspacePool& pool, std::vector<OrderedPair>& out) {
  auto list = pool.checkout<std::vector<OrderedPair>>();
  model.get_data<kavelune_core::model::LowPhyScene>();
  const BroadPhaseModel& bpm = model.get<BroadPhaseModel>();
  const BroadPhaseAlgorithm& algo = model.get<BroadPhaseAlgorithm>();
  if (!algo.search) kavel_utils::fatal("the broad-phase algorithm handle is empty");

  const StaticColliderGrid* statics = &bpm.static_colliders;
  std::span<const BroadPhaseShape> shapes = bpm.collider_shapes;
  std::span<const std::optional<Aabb3>> node_boxes = bpm.node_local_boxes;
  BoundsSource source{bpm.instance.value, 0};
  if (const GeomSizes* sizes = world.try_get<GeomSizes>()) {
    const ColliderGeomTable* table = model.try_get<ColliderGeomTable>();
    std::span<const std::uint64_t> geoms;
    if (table) geoms = table->collider_geom;
    auto& own =
        world.get_or_insert_with<BroadPhaseWorldShapes>([] { return BroadPhaseWorldShapes{}; });
    refresh_world_shapes(own, bpm, geoms, *sizes, false);
    statics = &own.static_colliders;
    shapes = own.collider_shapes;
    node_boxes = own.node_local_boxes;
    source.world_shapes_token = own.token;
  }
  // World entries of world-link colliders are kept between steps, so they
  // are valid only for the bounds they were computed from.
  if (ws.bounds_source != source) {
    ws.collider_world_aabbs.clear();
    ws.bounds_source = source;
  }
  BroadPhaseContext ctx{bpm.topology.shape_axis,
                        bpm.topology,
                        transforms,
                        shapes,
                        node_boxes,
                        bpm.unbounded_colliders,
                        pool,
                        ws.pair_search,
                        ws.collider_world_aabbs,
                        *statics,
                        *list};
  algo.search->run(ctx);
  out.insert(out.end(), list->begin(), list->end());
}

void export_broad_phase(const kavelune_core::AnySet& model, kavelune_core::AnySet& world,
                        const kavelune_core::AnySet& step_workspace) {
  const BroadPhaseModel& bpm = model.get<BroadPhaseModel>();
  if (bpm.export_workspace) {
    const auto& src = step_workspace.get_data<BroadPhaseWorkspace>();
    auto& dst = world.get_or_insert_with<BroadPhaseWorkspace>([] { return BroadPhaseWorkspace{}; });
    dst = src;
  } else {
    world.remove<BroadPhaseWorkspace>();
  }
  if (bpm.export_pairs) {
    const auto& src = step_workspace.get_data<BroadPhasePairs>();
    auto& dst = world.get_or_insert_with<BroadPhasePairs>([] { return BroadPhasePairs{}; });
    dst.pairs = src.pairs;
  } else {
    world.remove<BroadPhasePairs>();
  }
}

}  // namespace kavelune_broadphase
