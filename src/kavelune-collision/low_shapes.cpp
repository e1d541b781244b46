#include "kavelune-collision/low_shapes.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "kavel-log/log.h"
#include "kavel-utils/fatal.h"
#include "kavel-utils/text.h"
#include "kavelune-core/model/hfield.h"
#include "kavelune-core/model/scene.h"
#include "kavelune-sdf-cooking/runtime_shape.h"

namespace kavelune_collision {

using kavel_utils::fatal;
namespace km = kavelune_core::model;
namespace pg = phys_geom;

namespace {

#define KAVEL_MODEL_TARGET "kavelune_collision::low::model"
constexpr float kMinHullVolume = 1.1920929e-7f;  // 2^-23

template <class Storage>
Storage& storage_for(pg::ShapeContainer& c, std::uint32_t key) {
  if (Storage* s = c.storage_mut<Storage>(key)) return *s;
  c.insert_storage(key, std::make_unique<Storage>());
  return *c.storage_mut<Storage>(key);
}

void add_hulls(ComplexLowCollisionShapes& out, std::span<const CookedConvexHull> hulls) {
  std::vector<pg::Vec3f> vertices;
  std::vector<std::uint32_t> indices;
  for (std::size_t i = 0; i < hulls.size(); ++i) {
    if (out.hull_ids.size() != i) {
      fatal("prepared convex hull ids must be contiguous and yielded in runtime id order");
    }
    vertices.assign(hulls[i].vertices.begin(), hulls[i].vertices.end());
    indices.clear();
    for (const auto& t : hulls[i].triangles) indices.insert(indices.end(), t.begin(), t.end());
    std::optional<pg::ConvexHullWide> hull = pg::ConvexHullWide::from_hull(vertices, indices);
    if (!hull) fatal("failed to create backend convex hull: Degenerate");
    if (!(std::fabs(hull->volume) > kMinHullVolume)) {
      KAVEL_WARN(KAVEL_MODEL_TARGET,
                 "backend convex hull construction returned non-success state: VolumeTooSmall");
    }
    auto& storage = storage_for<pg::ConvexHullStorage>(out.container, pg::kConvexHullStorageKey);
    out.hull_ids.push_back(storage.insert(std::move(*hull)));
  }
}

void add_sdfs(ComplexLowCollisionShapes& out, std::span<const CookedSdfOctree> sdfs) {
  for (const CookedSdfOctree& o : sdfs) {
    auto shape = kavelune_sdf_cooking::runtime_sdf_shape(o);
    if (!shape) fatal("failed to create backend SDF octree field: {}", shape.error().message());
    auto& storage = storage_for<pg::SdfStorage>(out.container, pg::kSdfStorageKey);
    out.sdf_ids.push_back(storage.insert(std::move(*shape)));
  }
}

// The rows of a height-field asset reversed (row 0 of the narrow phase is
// the asset's last row). The checks come first, in the narrow phase's order,
// so a short height list is reported as a wrong length rather than read past
// its end; heights past the grid are ignored.
std::expected<pg::HeightField, pg::HeightFieldError> height_field_of(const km::HField& h) {
  const float cell_x = float(h.cell_size_x);
  const float cell_y = float(h.cell_size_y);
  // A NaN or infinite cell size is as unusable as a zero one.
  if (!(cell_x > 0) || !(cell_y > 0) || !std::isfinite(cell_x) || !std::isfinite(cell_y)) {
    return std::unexpected(pg::HeightFieldError::InvalidCellSize);
  }
  if (h.nrow < 2 || h.ncol < 2) return std::unexpected(pg::HeightFieldError::InvalidResolution);
  if (h.nrow > std::numeric_limits<std::uint64_t>::max() / h.ncol ||
      h.heights.size() < h.nrow * h.ncol) {
    return std::unexpected(pg::HeightFieldError::InvalidHeightsLength);
  }
  std::vector<float> heights;
  heights.reserve(h.nrow * h.ncol);
  for (std::uint64_t r = h.nrow; r-- > 0;) {
    for (std::uint64_t c = 0; c < h.ncol; ++c) heights.push_back(float(h.heights[r * h.ncol + c]));
  }
  return pg::HeightField::from_samples(h.nrow, h.ncol, cell_x, cell_y, heights);
}

void add_height_fields(ComplexLowCollisionShapes& out, const kavelune_core::AnySet& model) {
  const auto& scene = model.get<km::LowPhyScene>();
  const km::HFieldAssets* assets = model.try_get<km::HFieldAssets>();
  for (const km::Collider& c : scene.colliders) {
    if (c.shape.kind != km::ShapeKind::HField) continue;
    const std::uint64_t id = c.shape.asset_index;
    if (out.hfield_ids.contains(id)) continue;
    if (assets == nullptr || id >= assets->items.size()) fatal("invalid height field id");
    const km::HField& asset = assets->items[id];
    auto field = height_field_of(asset);
    if (!field) {
      std::string name;
      kavel_utils::append_debug(name, asset.name);
      std::printf("Failed to create height field for Hfield %s, error = %s\n", name.c_str(),
                  std::string(pg::to_string(field.error())).c_str());
      std::fflush(stdout);
      out.hfield_ids.emplace(id, ShapeId::none());
      continue;
    }
    auto& storage = storage_for<pg::HeightFieldStorage>(out.container, pg::kHeightFieldStorageKey);
    out.hfield_ids.emplace(id, storage.insert(std::move(*field)));
  }
}

}  // namespace

ComplexLowCollisionShapes ComplexLowCollisionShapes::make(const kavelune_core::AnySet& model,
                                                          std::span<const CookedConvexHull> hulls,
                                                          std::span<const CookedSdfOctree> sdfs) {
  ComplexLowCollisionShapes out;
  add_hulls(out, hulls);
  add_sdfs(out, sdfs);
  add_height_fields(out, model);
  return out;
}

std::optional<NarrowShape> to_narrow_phase_shape(const km::Shape& shape,
                                                 const ComplexLowCollisionShapes* complex) {
  const auto& s = shape.sizes;
  switch (shape.kind) {
    case km::ShapeKind::Sphere:
      return NarrowShape::of(pg::Sphere::make(float(s[0])));
    case km::ShapeKind::Cylinder:
      return NarrowShape::of(pg::Cylinder::make(float(s[0]), float(s[1])));
    case km::ShapeKind::Capsule:
      return NarrowShape::of(pg::Capsule::make(float(s[0]), float(s[1])));
    case km::ShapeKind::Cuboid:
      return NarrowShape::of(
          pg::Cuboid::from_lengths({float(s[0]) * 2, float(s[1]) * 2, float(s[2]) * 2}));
    case km::ShapeKind::Ellipsoid:
      if (!(s[0] > 0) || !(s[1] > 0) || !(s[2] > 0)) fatal("Ellipsoid semi-axes must be positive");
      return NarrowShape::of(pg::Ellipsoid{{float(s[0]), float(s[1]), float(s[2])}});
    case km::ShapeKind::InfinitePlane:
      return NarrowShape::plane();
    case km::ShapeKind::HField: {
      if (complex == nullptr) fatal("ComplexCollisionShapes is never None");
      auto it = complex->hfield_ids.find(shape.asset_index);
      if (it == complex->hfield_ids.end()) fatal("invalid hfield id");
      if (it->second.is_none()) return std::nullopt;
      return NarrowShape::plugin_shape(pg::kHeightFieldStorageKey, it->second);
    }
    case km::ShapeKind::ConvexHull: {
      if (complex == nullptr) fatal("ComplexCollisionShapes is never None");
      if (shape.asset_index >= complex->hull_ids.size()) {
        fatal("invalid runtime convex hull id: {}", shape.asset_index);
      }
      const ShapeId id = complex->hull_ids[shape.asset_index];
      if (id.is_none()) return std::nullopt;
      return NarrowShape::hull(id);
    }
    case km::ShapeKind::Sdf:
      if (complex == nullptr) fatal("ComplexCollisionShapes is never None");
      if (shape.asset_index >= complex->sdf_ids.size()) return std::nullopt;
      return NarrowShape::sdf_shape(complex->sdf_ids[shape.asset_index]);
  }
  return std::nullopt;
}

}  // namespace kavelune_collision
