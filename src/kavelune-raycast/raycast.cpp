#include "kavelune-raycast/raycast.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "collision/phys-collision/primitive_raycast.h"
#include "collision/phys-geom/shape_container.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/mem/workspace_pool.h"
#include "kavelune-broadphase/geom_sizes.h"
#include "kavelune-broadphase/world_box.h"
#include "kavelune-collision/low_shapes.h"
#include "kavelune-core/data/kinematics.h"
#include "kavelune-core/model/geom_sizes.h"
#include "kavelune-core/model/scene.h"

namespace kavelune_raycast {

namespace km = kavelune_core::model;
namespace kb = kavelune_broadphase;
namespace kc = kavelune_collision;
using kavel_utils::check_index;

std::optional<float> ray_box(const Vec3f& o, const Vec3f& inv, const Vec3f& mn, const Vec3f& mx,
                             float limit) {
  float tmin = -std::numeric_limits<float>::infinity();
  float tmax = std::numeric_limits<float>::infinity();
  for (int k = 0; k < 3; ++k) {
    const float t1 = (mn[k] - o[k]) * inv[k];
    const float t2 = (mx[k] - o[k]) * inv[k];
    tmin = std::max(tmin, std::min(t1, t2));
    tmax = std::min(tmax, std::max(t1, t2));
  }
  float hi = std::min(limit, tmax);
  if (std::isnan(hi)) hi = limit;
  if (hi >= std::max(tmin, 0.0f)) return tmin;
  return std::nullopt;
}

namespace {

Vec3f inverse_direction(const Vec3f& d) {
  Vec3f inv;
  for (int k = 0; k < 3; ++k) {
    const float s = d[k] < 0 ? -1.0f : 1.0f;
    inv[k] = s / std::max(std::abs(d[k]), 1e-15f);
  }
  return inv;
}

Vec3f v3(const std::array<float, 3>& a) {
  return Vec3f(a[0], a[1], a[2]);
}

// The rotation taking the narrow phase's +Y onto the scene's shape axis.
Quatf axis_rotation(std::uint64_t shape_axis) {
  Vec3f u = Vec3f::Zero();
  u[shape_axis < 3 ? shape_axis : 2] = 1;
  const Vec3f axis = Vec3f::UnitY().cross(u);
  if (axis.squaredNorm() <= 1.4210855e-14f) return Quatf::Identity();
  return Quatf(Eigen::AngleAxisf(std::acos(u.y()), axis.normalized()));
}

bool oriented_by_axis(km::ShapeKind k) {
  return k == km::ShapeKind::Cylinder || k == km::ShapeKind::Capsule ||
         k == km::ShapeKind::InfinitePlane || k == km::ShapeKind::HField;
}

// The collider's shape with the world's size override of its geom, if any.
km::Shape sized_shape(const km::Collider& c, Index collider, const AnySet& model,
                      const AnySet& world) {
  km::Shape s = c.shape;
  const auto* sizes = world.try_get<km::GeomSizes>();
  const auto* table = model.try_get<kb::ColliderGeomTable>();
  if (sizes == nullptr || table == nullptr) return s;
  check_index(collider, table->collider_geom.size(), "collider to geom");
  const std::uint64_t g = table->collider_geom[collider];
  if (g == kb::kNoGeom) return s;
  check_index(g, sizes->sizes.size(), "geom size");
  const auto& z = sizes->sizes[g];
  switch (s.kind) {
    case km::ShapeKind::Sphere:
      s.sizes[0] = z[0];
      break;
    case km::ShapeKind::Cylinder:
    case km::ShapeKind::Capsule:
      s.sizes[0] = z[1];
      s.sizes[1] = z[0];
      break;
    case km::ShapeKind::Cuboid:
    case km::ShapeKind::Ellipsoid:
      s.sizes = {z[0], z[1], z[2]};
      break;
    default:
      break;
  }
  return s;
}

template <class Excluded>
std::optional<RaycastHit> closest(const RaycastContext& ctx, const RayQuery& ray,
                                  Excluded&& excluded) {
  const auto& scene = ctx.model.get_data<km::LowPhyScene>();
  const auto& transforms = ctx.world.get<kavelune_core::data::GlobalTransforms>();
  const auto* complex = ctx.model.try_get<kc::ComplexLowCollisionShapes>();
  auto candidates = kavel_utils::object_pool_slot().checkout<std::vector<RayCandidate>>();
  candidates->clear();
  collect_ray_candidates(ctx, ray, *candidates);
  std::sort(candidates->begin(), candidates->end(),
            [](const RayCandidate& a, const RayCandidate& b) {
              return a.entry < b.entry || (a.entry == b.entry && a.collider < b.collider);
            });
  std::optional<RaycastHit> best;
  for (const RayCandidate& c : *candidates) {
    // A shape's hit lies no nearer than where the ray enters its box.
    if (best && c.entry >= best->distance) break;
    if (excluded(c.collider)) continue;
    check_index(c.collider, scene.colliders.size(), "colliders");
    const km::Collider& col = scene.colliders[c.collider];
    const Index pose =
        col.owner_kind == km::OwnerKind::Mocap ? scene.links.size() + col.owner : col.owner;
    check_index(pose, transforms.items.size(), "link poses");
    const auto& t = transforms.items[pose];
    const Quatf owner(Eigen::Matrix3f(t.E.transpose().cast<float>()));
    const Quatf local(col.rotation[3], col.rotation[0], col.rotation[1], col.rotation[2]);
    const Vec3f at =
        t.r.cast<float>() + t.E.transpose().cast<float>() *
                                Vec3f(col.translation[0], col.translation[1], col.translation[2]);
    const auto hit = raycast_shape(sized_shape(col, c.collider, ctx.model, ctx.world), complex,
                                   owner.normalized() * local, at, scene.shape_axis, ray);
    if (hit && (!best || hit->first < best->distance)) {
      best = RaycastHit{c.collider, hit->first, hit->second};
    }
  }
  return best;
}

}  // namespace

void collect_ray_candidates(const RaycastContext& ctx, const RayQuery& ray,
                            std::vector<RayCandidate>& out) {
  const auto& bpm = ctx.model.get<kb::BroadPhaseModel>();
  const auto& boxes = ctx.workspace.collider_world_aabbs;
  const Vec3f inv = inverse_direction(ray.direction);
  if (ctx.tree != nullptr) {
    ctx.tree->collect(boxes, ray.origin, inv, ray.max_distance, out);
  } else {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (!boxes[i].bounded) continue;
      if (auto t = ray_box(ray.origin, inv, v3(boxes[i].box.min), v3(boxes[i].box.max),
                           ray.max_distance)) {
        out.push_back({i, *t});
      }
    }
  }
  for (std::uint32_t c : bpm.unbounded_colliders) {
    if (c >= boxes.size() || boxes[c].bounded) {
      kavel_utils::fatal("internal error: entered unreachable code");
    }
    const Vec3f n = kb::plane_normal(boxes[c].rotation, bpm.topology.shape_axis);
    const float denom = n.dot(ray.direction);
    if (std::abs(denom) < 1e-6f) continue;
    const float t = n.dot(boxes[c].translation - ray.origin) / denom;
    if (t >= 0 && t <= ray.max_distance) out.push_back({c, t});
  }
}

void RayBoxTree::build(std::span<const kb::WorldBox> boxes) {
  nodes.clear();
  colliders.clear();
  centres.resize(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!boxes[i].bounded) continue;
    colliders.push_back(static_cast<std::uint32_t>(i));
    centres[i] = (v3(boxes[i].box.min) + v3(boxes[i].box.max)) * 0.5f;
  }
  if (!colliders.empty()) build_range(boxes, 0, static_cast<std::uint32_t>(colliders.size()));
}

std::uint32_t RayBoxTree::build_range(std::span<const kb::WorldBox> boxes, std::uint32_t first,
                                      std::uint32_t count) {
  const auto at = static_cast<std::uint32_t>(nodes.size());
  nodes.emplace_back();
  Vec3f mn = Vec3f::Constant(std::numeric_limits<float>::infinity()), mx = -mn;
  Vec3f cmn = mn, cmx = mx;
  for (std::uint32_t k = first; k < first + count; ++k) {
    const kb::WorldBox& b = boxes[colliders[k]];
    mn = mn.cwiseMin(v3(b.box.min));
    mx = mx.cwiseMax(v3(b.box.max));
    cmn = cmn.cwiseMin(centres[colliders[k]]);
    cmx = cmx.cwiseMax(centres[colliders[k]]);
  }
  nodes[at].min = mn;
  nodes[at].max = mx;
  if (count <= 4) {
    nodes[at].first = first;
    nodes[at].count = count;
    return at;
  }
  int axis = 0;
  (cmx - cmn).maxCoeff(&axis);
  const std::uint32_t half = count / 2;
  // Ties by collider index, so the tree depends on the boxes alone.
  std::nth_element(colliders.begin() + first, colliders.begin() + first + half,
                   colliders.begin() + first + count, [&](std::uint32_t a, std::uint32_t b) {
                     const float ca = centres[a][axis], cb = centres[b][axis];
                     return ca < cb || (ca == cb && a < b);
                   });
  build_range(boxes, first, half);
  const std::uint32_t right = build_range(boxes, first + half, count - half);
  nodes[at].first = right;
  nodes[at].count = 0;
  return at;
}

void RayBoxTree::collect(std::span<const kb::WorldBox> boxes, const Vec3f& origin,
                         const Vec3f& inv_dir, float limit, std::vector<RayCandidate>& out) const {
  if (nodes.empty()) return;
  std::uint32_t stack[64];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const Node& n = nodes[stack[--top]];
    if (!ray_box(origin, inv_dir, n.min, n.max, limit)) continue;
    if (n.count == 0) {
      if (top + 2 > 64) kavel_utils::fatal("ray box tree deeper than its traversal stack");
      stack[top++] = n.first;
      stack[top++] = static_cast<std::uint32_t>(&n - nodes.data()) + 1;
      continue;
    }
    for (std::uint32_t k = n.first; k < n.first + n.count; ++k) {
      const kb::WorldBox& b = boxes[colliders[k]];
      if (auto t = ray_box(origin, inv_dir, v3(b.box.min), v3(b.box.max), limit)) {
        out.push_back({colliders[k], *t});
      }
    }
  }
}

std::optional<std::pair<float, Vec3f>> raycast_shape(
    const km::Shape& shape, const kc::ComplexLowCollisionShapes* complex, const Quatf& rotation,
    const Vec3f& translation, std::uint64_t shape_axis, const RayQuery& ray) {
  const auto narrow = kc::to_narrow_phase_shape(shape, complex);
  if (!narrow) return std::nullopt;
  Quatf R = rotation;
  if (oriented_by_axis(shape.kind)) R = R * axis_rotation(shape_axis);
  const Quatf inv = R.conjugate();
  phys_collision::LocalRay local{inv * (ray.origin - translation), inv * ray.direction};
  const bool ignore_inside = !ray.enable_inside_hit;
  using phys_geom::ShapeKind;
  phys_collision::ShapeRayHit hit;
  switch (narrow->kind) {
    case ShapeKind::InfinitePlane:
      phys_collision::raycast_infinite_plane(hit, local, ray.max_distance, false);
      break;
    case ShapeKind::ConvexHull:
    case ShapeKind::Sdf:
    case ShapeKind::Plugin: {
      if (complex == nullptr) kavel_utils::fatal("ComplexCollisionShapes is never None");
      const auto& box = complex->container;
      std::uint32_t key = phys_geom::kHeightFieldStorageKey;
      phys_geom::ShapeId id = narrow->plugin.shape;
      bool live = false;
      if (narrow->kind == ShapeKind::ConvexHull) {
        key = phys_geom::kConvexHullStorageKey;
        id = narrow->convex_hull;
        live = box.find_hull(id) != nullptr;
      } else if (narrow->kind == ShapeKind::Sdf) {
        key = phys_geom::kSdfStorageKey;
        id = narrow->sdf;
        live = box.find_sdf(id) != nullptr;
      } else {
        live = box.find_height_field(id) != nullptr;
      }
      const phys_geom::ShapeStorage* storage = box.get(key);
      if (!live || storage == nullptr) return std::nullopt;
      const phys_geom::Ray r{{local.origin.x(), local.origin.y(), local.origin.z()},
                             {local.direction.x(), local.direction.y(), local.direction.z()}};
      const auto h = storage->raycast(id, r, ray.max_distance, ignore_inside);
      if (!h) return std::nullopt;
      hit.hit = true;
      hit.distance = h->toi;
      hit.normal = v3(h->normal);
      break;
    }
    default:
      phys_collision::raycast_primitive(hit, *narrow, local, ray.max_distance, ignore_inside);
      break;
  }
  if (!hit.hit) return std::nullopt;
  return std::pair{hit.distance, Vec3f(R * hit.normal)};
}

std::optional<RaycastHit> raycast_closest(const RaycastContext& ctx, const RayQuery& ray) {
  return closest(ctx, ray, [](Index) { return false; });
}

std::optional<RaycastHit> raycast_closest_excluding(const RaycastContext& ctx, const RayQuery& ray,
                                                    std::span<const Index> excluded) {
  return closest(ctx, ray, [excluded](Index c) {
    return std::binary_search(excluded.begin(), excluded.end(), c);
  });
}

std::expected<std::optional<RaycastHit>, RaycastError> immediate_raycast(const AnySet& model,
                                                                         const AnySet& world,
                                                                         const RayQuery& ray) {
  const auto* ws = world.try_get<kb::BroadPhaseWorkspace>();
  if (ws == nullptr) return std::unexpected(RaycastError::workspace_missing());
  return raycast_closest(RaycastContext{model, world, *ws}, ray);
}

}  // namespace kavelune_raycast
