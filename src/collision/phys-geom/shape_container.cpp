#include "collision/phys-geom/shape_container.h"

#include <cmath>

namespace phys_geom {

using kavel_utils::fatal;

// Convex hulls.

std::unique_ptr<ShapeStorage> ConvexHullStorage::clone_box() const {
  return std::make_unique<ConvexHullStorage>(*this);
}
Aabb3 ConvexHullStorage::local_aabb(ShapeId id) const {
  return resolve(id).local_aabb();
}
std::array<float, 2> ConvexHullStorage::bounding_radii(ShapeId id) const {
  resolve(id);
  return {0.0f, 0.0f};
}
std::optional<RayHit> ConvexHullStorage::raycast(ShapeId id, const Ray& ray, float max_toi,
                                                 bool exclude_inside) const {
  const HullRayHit h = resolve(id).raycast(ray, max_toi, exclude_inside);
  if (h.hit == 0) return std::nullopt;
  return RayHit{h.toi, h.normal};
}
std::uint8_t ConvexHullStorage::classify_point(ShapeId id, const Vec3f& p, float t) const {
  return resolve(id).classify_point(p, t);
}
float ConvexHullStorage::project_point(ShapeId id, const Vec3f&) const {
  resolve(id);
  fatal("not yet implemented: issue #1433");
}
float ConvexHullStorage::volume(ShapeId id) const {
  return resolve(id).volume;
}

// SDFs.

std::unique_ptr<ShapeStorage> SdfStorage::clone_box() const {
  return std::make_unique<SdfStorage>(*this);
}
Aabb3 SdfStorage::local_aabb(ShapeId id) const {
  return resolve(id).root_bound;
}
std::array<float, 2> SdfStorage::bounding_radii(ShapeId id) const {
  return resolve(id).bounding_radius();
}
std::optional<RayHit> SdfStorage::raycast(ShapeId id, const Ray& ray, float max_toi,
                                          bool exclude_inside) const {
  const SdfRayHit h = resolve(id).raycast(ray, max_toi, exclude_inside);
  if (!h.hit) return std::nullopt;
  return RayHit{h.toi, h.normal};
}
std::uint8_t SdfStorage::classify_point(ShapeId id, const Vec3f& p, float t) const {
  return resolve(id).classify_point(p, t);
}
float SdfStorage::project_point(ShapeId id, const Vec3f& p) const {
  return resolve(id).signed_distance(p);
}
float SdfStorage::volume(ShapeId id) const {
  return resolve(id).volume;
}

// Height fields.

std::unique_ptr<ShapeStorage> HeightFieldStorage::clone_box() const {
  return std::make_unique<HeightFieldStorage>(*this);
}
Aabb3 HeightFieldStorage::local_aabb(ShapeId id) const {
  return resolve(id).local_aabb();
}
std::array<float, 2> HeightFieldStorage::bounding_radii(ShapeId id) const {
  return resolve(id).bounding_radii();
}
std::optional<RayHit> HeightFieldStorage::raycast(ShapeId id, const Ray& ray, float max_toi,
                                                  bool exclude_inside) const {
  const auto h = resolve(id).raycast(ray, max_toi, exclude_inside);
  if (!h) return std::nullopt;
  return RayHit{h->t, h->normal};
}
std::uint8_t HeightFieldStorage::classify_point(ShapeId id, const Vec3f&, float) const {
  resolve(id);
  fatal("not yet implemented: issue");
}
float HeightFieldStorage::project_point(ShapeId id, const Vec3f&) const {
  resolve(id);
  fatal("not yet implemented: issue");
}
float HeightFieldStorage::volume(ShapeId id) const {
  resolve(id);
  return 0.0f;
}

// The container.

ShapeContainer::ShapeContainer(const ShapeContainer& other) {
  *this = other;
}

ShapeContainer& ShapeContainer::operator=(const ShapeContainer& other) {
  if (this == &other) return *this;
  std::unordered_map<std::uint32_t, std::unique_ptr<ShapeStorage>> copy;
  for (const auto& [key, s] : other.storages_) copy.emplace(key, s->clone_box());
  storages_ = std::move(copy);
  return *this;
}

void ShapeContainer::insert_storage(std::uint32_t key, std::unique_ptr<ShapeStorage> storage) {
  storages_[key] = std::move(storage);
}

ShapeStorage* ShapeContainer::get(std::uint32_t key) {
  auto it = storages_.find(key);
  return it == storages_.end() ? nullptr : it->second.get();
}
const ShapeStorage* ShapeContainer::get(std::uint32_t key) const {
  auto it = storages_.find(key);
  return it == storages_.end() ? nullptr : it->second.get();
}

const ConvexHullWide* ShapeContainer::find_hull(ShapeId id) const {
  const auto* s = dynamic_cast<const ConvexHullStorage*>(get(kConvexHullStorageKey));
  return s == nullptr ? nullptr : s->get(id);
}
const SdfShape* ShapeContainer::find_sdf(ShapeId id) const {
  const auto* s = dynamic_cast<const SdfStorage*>(get(kSdfStorageKey));
  return s == nullptr ? nullptr : s->get(id);
}
const HeightField* ShapeContainer::find_height_field(ShapeId id) const {
  const auto* s = dynamic_cast<const HeightFieldStorage*>(get(kHeightFieldStorageKey));
  return s == nullptr ? nullptr : s->get(id);
}

namespace {

template <class Field>
Vec3Wide hull_lanes(const ShapeContainer& c, const std::array<ShapeId, 4>& ids, std::size_t count,
                    Field field) {
  Vec3Wide out = Vec3Wide::zero();
  if (count > 4) kavel_utils::check_index(count - 1, 4, "hull lane");
  for (std::size_t i = 0; i < count; ++i) {
    const ConvexHullWide* h = c.find_hull(ids[i]);
    if (h == nullptr) kavel_utils::fatal("invalid shape id");
    out.set_lane(static_cast<int>(i), field(*h));
  }
  return out;
}

}  // namespace

Vec3Wide ShapeContainer::convex_hull_lane_offsets(const std::array<ShapeId, 4>& ids,
                                                  std::size_t count) const {
  return hull_lanes(*this, ids, count, [](const ConvexHullWide& h) {
    return h.origin_offset.value_or(Vec3f{0, 0, 0});
  });
}

Vec3Wide ShapeContainer::convex_hull_lane_centroids(const std::array<ShapeId, 4>& ids,
                                                    std::size_t count) const {
  return hull_lanes(*this, ids, count, [](const ConvexHullWide& h) { return h.centroid; });
}

}  // namespace phys_geom
